#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "support/http.hpp"
#include "support/result.hpp"

// Checks of single mod files, the report of a mods folder against a pack, and the download of one mod file.
namespace installer {
// verified: a regular file with the entry's size and digest; corrupt: a regular file that differs; missing: no
// entry of that name; blocked: an entry of that name that is not a regular file.
enum class ModFileStatus { verified, corrupt, missing, blocked };

struct ModpackReport {
  std::vector<ModFileStatus> statuses;  // one per manifest file, in manifest order
  std::vector<std::string> unexpected;  // the folder's other entries, sorted in byte order
  bool complete = false;                // nothing unexpected and every file verified
};

inline constexpr std::string_view receipt_name = ".kormeda-receipt.json";

// True for a regular file (not a link) with the entry's size and digest; never fails.
bool mod_verified(const std::filesystem::path& path, const ModEntry& entry);
// Compares a mods folder with a pack's files; a missing folder reports every file missing.
support::Result<ModpackReport> mod_report(const std::filesystem::path& folder, const std::vector<ModEntry>& files);
// Downloads one mod file into `destination`, which is created only once the server has answered and must not
// exist yet; reads at most size + 1 bytes. The destination is left in place on failure for the caller.
support::Status mod_download(const support::http::Client& client, const std::filesystem::path& destination,
                             const ModEntry& entry);
}  // namespace installer
