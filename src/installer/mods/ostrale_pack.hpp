#pragma once
// Which mod pack the hub-managed Ostrale edition installs: the Core API's current pack, or the baseline pack when
// the current one is older than the baseline.
#include <compare>
#include <cstdint>
#include <string_view>

#include "installer/mods/mod_manifest.hpp"
#include "support/result.hpp"

namespace installer {
// (major, minor, patch) of a pack version, ordered numerically.
struct PackRevision {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const PackRevision&) const = default;
};

inline constexpr PackRevision ostrale_baseline_revision{1, 0, 4};

// Three dot-separated unsigned 32-bit decimal numbers.
support::Result<PackRevision> ostrale_pack_revision(std::string_view version);

// The current production pack of the edition, or the baseline pack 1.0.4 when the current one is older.
support::Result<ModManifest> current_ostrale_pack();
}  // namespace installer
