/*
 * Builds the launch plan for the installation that would be started and answers the plan's
 * summary, dropping the rest of the plan. The JSON conversion writes the summary's fields under
 * the page's key names.
 */
#include "installer/session/launch_check.hpp"

#include "installer/launch/ostrale_profile.hpp"

namespace installer {
support::OrderedJson to_json(const LaunchCheck& check) {
  support::OrderedJson json = support::OrderedJson::object();
  json["minecraft"] = check.minecraft;
  json["fabric"] = check.fabric;
  json["mainClass"] = check.main_class;
  json["ramMb"] = check.ram_mb;
  json["javaVersion"] = check.java_version;
  json["classpathEntries"] = check.classpath_entries;
  json["arm64NativeJars"] = check.arm64_native_jars;
  json["checkedAssets"] = check.checked_assets;
  json["jvmArgumentCount"] = check.jvm_argument_count;
  json["gameArgumentCount"] = check.game_argument_count;
  json["authenticationRequired"] = check.authentication_required;
  return json;
}

// The official launcher's Ostrale profile when it exists, else the test release.
support::Result<LaunchCheck> launch_check(const runtime::Layout& layout) {
  auto profile = ostrale_profile();
  // The choice depends on the profile alone: when one is found but its plan fails, that error is
  // answered and the test release is not tried.
  auto plan = profile ? build_ostrale_plan(layout, std::move(*profile)) : build_launch_plan(layout);
  if (!plan) return std::unexpected(plan.error());
  return plan->check;
}
}  // namespace installer
