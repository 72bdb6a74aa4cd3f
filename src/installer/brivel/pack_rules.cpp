#include "installer/brivel/pack_rules.hpp"

#include <fcntl.h>

#include <algorithm>
#include <set>

#include "installer/fetch/download.hpp"
#include "installer/mods/mod_pins.hpp"
#include "support/files.hpp"
#include "installer/metadata/game_line.hpp"
#include "support/result.hpp"

namespace installer::brivel {
namespace {
constexpr std::size_t max_files = 120;
constexpr std::uint64_t max_file_size = 134'217'728;
constexpr std::uint64_t max_pack_size = 1'073'741'824;

bool one_digest(const ModEntry& file) {
  // A file declaring both digests is refused, and so is one declaring neither.
  if (file.sha512) return !file.sha256 && hex_digest(file.sha512, 128);
  // The declared digest is compared as written: the content check catches other spellings.
  return hex_digest(file.sha256, 64) && !blocked_digest(*file.sha256);
}
}  // namespace

support::Status partner_pack(const ModManifest& pack) {
  bool modded = pack.fabric_version == ostrale_fabric_loader && pack.files.size() <= max_files;
  bool vanilla = pack.fabric_version.empty() && pack.files.empty();
  if (pack.minecraft_version != ostrale_game_version || !(modded || vanilla) || pack.test_only)
    return support::fail("Unsupported Brivel modpack");
  std::set<std::string> names;
  for (const auto& file : pack.files) {
    bool approved = one_digest(file) && mod_filename(file.filename) && names.insert(ascii_lower(file.filename)).second &&
                    ostrale_modrinth_url(file.url) && file.size >= 1 && file.size <= max_file_size;
    if (!approved) return support::fail("Unapproved mod artifact");
  }
  std::uint64_t total = 0;
  for (const auto& file : pack.files) {
    if (__builtin_add_overflow(total, file.size, &total)) return support::fail("Modpack size overflow");
  }
  if (total > max_pack_size) return support::fail("Modpack exceeds size limit");
  return {};
}

support::Status check_file(const std::filesystem::path& path) {
  auto file = TRY(support::open_file(path, O_RDONLY));
  auto digest = TRY(installer::digest_reader(std::move(file), std::string(64, '0')));
  if (blocked_digest(digest.hex)) return support::fail("Blocked modpack content");
  return {};
}
}  // namespace installer::brivel
