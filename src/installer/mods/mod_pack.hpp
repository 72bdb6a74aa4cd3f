#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer/mods/mod_manifest.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

// Keeps the mods folder of a pack base (the folder holding game/mods) equal to a validated pack. The live folder
// is only ever replaced whole through the transaction folder; recover_pack finishes or rolls back an interrupted
// replacement.
namespace installer {
// Brings B/game/mods to `manifest`. The caller holds the busy flag and the runtime lock and has created B/game.
// The mod cache lies below `cache_base`, or below B when none is given.
support::Status install_client_pack_inner(const std::filesystem::path& base, const ModManifest& manifest,
                                          const std::optional<std::filesystem::path>& cache_base, bool partner);
// Finishes or rolls back an interrupted replacement of B/game/mods.
support::Status recover_pack(const std::filesystem::path& base);
// The receipt of the pack installed last below B (partner packs by the partner rules); never fails.
std::optional<ModManifest> read_client_receipt_inner(const std::filesystem::path& base, bool partner);
// The installed client version: the receipt's version when the mods folder matches it completely, else the
// installed test release's id; none without an installed test release.
std::optional<std::string> client_installed_version(const runtime::Layout& layout);
// The pack version installed for a partner server's instance, or none; `layout` is the runtime root as the
// dispatcher resolved it, whose failure is answered after the slug check.
support::Result<std::optional<std::string>> runtime_selected_version(const support::Result<runtime::Layout>& layout,
                                                                     std::string_view slug);

namespace testing {
// Test seam: called with the name of every step of a replacement and of a recovery after it is done
// ("transaction-created", "file-placed", "parked", "swapped", "backup-moved", ...). A hook may throw or end the
// process to interrupt the replacement there. Answers the replaced hook. Never set by the shipped program.
std::function<void(std::string_view step)> set_pack_step_hook(std::function<void(std::string_view step)> hook);
}  // namespace testing
}  // namespace installer
