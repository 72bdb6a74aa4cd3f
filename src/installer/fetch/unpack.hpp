#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace installer {

// The failure texts of a strict unpack; the defaults are those of the managed Java runtime.
struct UnpackTexts {
  std::string unsafe_path = "Nebezpečná cesta archivu";
  std::string missing_link_target = "Chybí cíl odkazu";
  std::string unsafe_link = "Nebezpečný odkaz archivu Javy";
  std::string unsupported_type = "Nepodporovaný typ v archivu Javy";
  std::string total_overflow = "Příliš velký archiv";
  std::string too_large = "Příliš velký rozbalený archiv";
  std::string escapes_folder = "Archiv se pokusil opustit složku";
};

struct UnpackRules {
  // Upper bound of the sizes recorded in the entry headers, added up.
  std::uint64_t max_total = 2'147'483'648;
  UnpackTexts texts;
};

// Unpacks a gzip-compressed tar archive into an existing, empty `destination`, entry by entry as read:
// - paths may hold only plain names and "." (no root, no ".."); links must pass the depth rule (a target climbs
//   with ".." only while at least two folders lie above it, never absolute; "." segments count for nothing);
// - only regular files, folders and symbolic links; regular files keep their nine permission bits;
// - nothing is written through an existing link: whatever stands at an entry's destination is removed first,
//   files and links are created anew without following links, and every parent folder must resolve inside
//   `destination`.
// The first failure ends the unpack; what was unpacked until then stays.
support::Status unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& destination,
                              const UnpackRules& rules = {});

// The link depth rule alone: may a link at `link_path` (inside the archive) point at `target`?
bool link_target_allowed(std::string_view link_path, std::string_view target);
}  // namespace installer
