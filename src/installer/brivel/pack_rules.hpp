#pragma once
#include <filesystem>

#include "installer/mods/mod_manifest.hpp"
#include "support/result.hpp"

// The rules of a partner server's mod pack and the blocked-content check of one installed mod file.
namespace installer::brivel {
// Pure: version line, loader, file count, per-file digest/name/uniqueness/URL/size rules, total size.
support::Status partner_pack(const ModManifest& pack);
// Refuses a file whose SHA-256 is on the blocked digest list.
support::Status check_file(const std::filesystem::path& path);
}  // namespace installer::brivel
