#pragma once
// The hub-managed Ostrale edition in R/ostrale: the vendor's Java 25 runtime, the game files of 26.3 with Fabric
// 0.20.1 and the community's mod pack, verified as a whole before the ready marker is written.
#include "installer/launch/launch_plan.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace installer::ostrale {
// Installs or repairs the edition below the runtime root and returns its verified line-1 plan. The caller holds
// the busy flag and the runtime lock. A failure leaves what was done in place and writes no marker.
support::Result<installer::LaunchPlan> install(const runtime::Layout& layout, const installer::ModManifest& pack);
}  // namespace installer::ostrale
