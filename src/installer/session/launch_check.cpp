#include "installer/session/launch_check.hpp"

#include "installer/launch/ostrale_profile.hpp"
#include "support/result.hpp"

namespace installer {
// The official launcher's Ostrale profile when it exists, else the test release.
support::Result<LaunchCheck> launch_check(const runtime::Layout& layout) {
  auto profile = ostrale_profile();
  auto plan = TRY(profile ? build_ostrale_plan(layout, std::move(*profile)) : build_launch_plan(layout));
  return plan.check;
}
}  // namespace installer
