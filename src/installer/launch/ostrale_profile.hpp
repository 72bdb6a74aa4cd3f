#pragma once
#include <filesystem>

#include "installer/launch/launch_plan.hpp"
#include "support/result.hpp"

namespace installer {
// The Ostrale profile that the user prepared in the official launcher (read only).
struct OstraleProfile {
  std::filesystem::path launcher_dir;  // canonical
  std::filesystem::path game_dir;      // strictly inside launcher_dir
};

support::Result<OstraleProfile> ostrale_profile();
support::Result<LaunchPlan> build_ostrale_plan(const runtime::Layout& layout, OstraleProfile profile);
}  // namespace installer
