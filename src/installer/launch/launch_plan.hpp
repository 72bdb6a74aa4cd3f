#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {

// What a plan verifies: the test release, the Ostrale edition with Fabric, or 26.3 without a mod loader.
enum class PlanLine { test_release = 0, ostrale = 1, vanilla = 2 };

inline constexpr std::string_view test_release_id = "test-1.21.1-fabric-0.16.14";

// The summary at the head of every plan, also the launch check's answer (fields in their JSON order).
struct LaunchCheck {
  std::string minecraft;
  std::string fabric;
  std::string main_class;
  std::uint32_t ram_mb = 0;
  std::string java_version;
  std::uint64_t classpath_entries = 0;
  std::uint64_t arm64_native_jars = 0;
  std::uint64_t checked_assets = 0;
  std::uint64_t jvm_argument_count = 0;
  std::uint64_t game_argument_count = 0;
  bool authentication_required = true;
};

struct LaunchPlan {
  LaunchCheck check;
  std::filesystem::path java;       // Java home/bin/java
  std::filesystem::path game_dir;   // the game folder handed in
  std::string classpath;            // entries joined with ':' (Fabric libraries, game libraries, client jar)
  std::vector<std::string> jvm_args;   // templates: version document's, then the profile's
  std::vector<std::string> game_args;  // templates: version document's, then the profile's
  std::string asset_index;          // "id" of the version document's "assetIndex"
  std::filesystem::path assets_root;  // files base/assets
};

// Proves that an installation is complete and untouched and derives its launch plan. Reads only; several
// threads may hash files, but the result and the first failure are those of the sequential order.
support::Result<LaunchPlan> build_verified_plan(const runtime::Layout& layout, std::filesystem::path game_dir,
                                                const std::filesystem::path& files_base,
                                                const std::filesystem::path& java_home, PlanLine line);

// The line-0 plan of the installed test release below the runtime root.
support::Result<LaunchPlan> build_launch_plan(const runtime::Layout& layout);

// test_release_id when the test release is installed (marker, client jar and Java present); never fails.
std::optional<std::string> installed_version(const runtime::Layout& layout);

// Verifies the file at `relative` below `base` against a download object's "sha1" and "size".
support::Result<std::filesystem::path> local_artifact(const std::filesystem::path& base, std::string_view relative,
                                                      const support::Json& download);
}  // namespace installer
