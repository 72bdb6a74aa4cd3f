#pragma once
// A partner server's instance in instances/{slug}: a game folder and mods of its own, sharing the Ostrale
// edition's Java runtime, game files and mod cache in ostrale/. It keeps the partner servers' namespace but lives
// here, above the installer, because it installs through the edition's own installers.
#include <string>

#include "installer/brivel/manifest.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace installer::brivel {
struct PartnerInstance {
  installer::LaunchPlan plan;
  std::string address;  // host:port to join
};

// The partner pack of a manifest: its version, game version and files, Fabric 0.20.1 for a modded server.
installer::ModManifest partner_pack_of(ServerManifest manifest);

// Installs or verifies the instance of a checked manifest and returns its verified plan (line 1 modded, line 2
// vanilla) with the address. Nothing is written before the address and the pack rules have passed; a later failure
// leaves what was done in place. The caller holds the busy flag and the runtime lock.
support::Result<PartnerInstance> install(const runtime::Layout& layout, ServerManifest manifest);
}  // namespace installer::brivel
