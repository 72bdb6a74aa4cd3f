/*
 * Answers the launch check for a runtime root by building the whole test release plan and keeping
 * only its summary, and renders such a summary as JSON.
 */
#include "installer/launch_check.hpp"

namespace installer {
// Fields appear in the order they are assigned, so moving a line changes the output.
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

support::Result<LaunchCheck> launch_check(const std::filesystem::path& root) {
  auto plan = build_launch_plan(root);
  if (!plan) return std::unexpected(plan.error());
  return plan->check;
}
}  // namespace installer
