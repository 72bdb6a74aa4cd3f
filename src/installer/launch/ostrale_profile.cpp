/*
 * Finds the one prepared game profile in the Minecraft launcher's folder and builds the ostrale
 * launch plan from it. ostrale_profile reads launcher_profiles.json, keeps the entries that
 * matching_game_dir accepts and lets choose settle on one. build_ostrale_plan then takes game
 * files and Java from the launcher folder, while the game directory is the profile's own.
 */
#include "installer/launch/ostrale_profile.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "installer/fetch/download.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/mods/mod_pins.hpp"
#include "installer/metadata/game_line.hpp"
#include "support/err.hpp"
#include "support/result.hpp"

namespace installer {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view launcher_folder = "Library/Application Support/minecraft";
constexpr std::string_view name_prefix = "KORMEDA";
constexpr std::string_view production_name = "KORMEDA – modovaný svět 26.3";
constexpr std::string_view world_map_file = "kormeda-world-map-0.1.5.jar";
constexpr std::string_view java_25_home =
    "runtime/java-runtime-epsilon/mac-os-arm64/java-runtime-epsilon/jre.bundle/Contents/Home";

struct Match {
  std::string name;
  fs::path game_dir;
};

const std::string* string_member(const support::Json& profile, const char* key) {
  auto it = profile.find(key);
  return it != profile.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The part of `dir` below `base`, compared by whole components; empty optional when not below.
std::optional<std::string> below(const fs::path& dir, const fs::path& base) {
  // Components are compared as written, without touching the disk: /h/mc/games/a/ below /h/mc
  // gives "games/a", whereas /h/mc2 gives nothing although the text begins alike. Equal paths give
  // an empty string, not an empty optional.
  auto d = dir.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++d) {
    if (d == dir.end() || *d != *b) return std::nullopt;
  }
  std::string rest;
  for (; d != dir.end(); ++d) {
    if (d->empty()) continue;  // a trailing separator names no further component
    if (!rest.empty()) rest += '/';
    rest += d->string();
  }
  return rest;
}

// Cheap tests of the entry come first and the hash of the map file last. Any mismatch only means
// that the entry is passed over, so one odd profile does not block the others.
std::optional<fs::path> matching_game_dir(const support::Json& profile, const fs::path& launcher_dir) {
  if (!profile.is_object()) return std::nullopt;
  const std::string* name = string_member(profile, "name");
  if (!name || !name->starts_with(name_prefix)) return std::nullopt;
  const std::string* version = string_member(profile, "lastVersionId");
  if (!version || *version != ostrale_fabric_profile_id()) return std::nullopt;
  const std::string* game_dir = string_member(profile, "gameDir");
  if (!game_dir) return std::nullopt;
  fs::path dir(*game_dir);
  if (!dir.is_absolute()) return std::nullopt;
  // `launcher_dir` is canonical, so a gameDir written through a symbolic link does not match. The
  // remainder goes through safe_join again, which judges what the plain comparison of names
  // cannot.
  auto rest = below(dir, launcher_dir);
  if (!rest) return std::nullopt;
  auto joined = safe_join(launcher_dir, *rest);
  if (!joined) return std::nullopt;
  auto mod = safe_join(*joined, "mods/" + std::string(world_map_file));
  if (!mod || !verified(*mod, community_pin(world_map_file), std::nullopt)) return std::nullopt;
  return *joined;
}

support::Result<fs::path> choose(std::vector<Match> matches) {
  if (matches.empty()) return support::fail("Chybí připravený profil KORMEDA 26.3 s ověřenou mapou.");
  // Moves exact production names to the front, so looking at the first two matches is enough. With
  // names A, production, B the order becomes production, A, B and the first one wins.
  std::stable_partition(matches.begin(), matches.end(), [](const Match& m) { return m.name == production_name; });
  if (matches.size() == 1) return matches.front().game_dir;
  // Two production names, or several matches without one, are ambiguous and end in the error
  // below.
  if (matches[0].name == production_name && matches[1].name != production_name) return matches[0].game_dir;
  return support::fail("Nalezeno více profilů. Pojmenuj produkční profil KORMEDA – modovaný svět 26.3.");
}
}  // namespace

support::Result<OstraleProfile> ostrale_profile() {
  const char* home = std::getenv("HOME");
  if (!home) return support::fail("Chybí domovská složka");
  std::error_code ec;
  fs::path launcher_dir = fs::canonical(fs::path(home) / launcher_folder, ec);
  if (ec) return support::fail(support::err::io(ec));
  auto list = TRY(local_json(launcher_dir, "launcher_profiles.json"));
  auto profiles = list.find("profiles");
  if (!list.is_object() || profiles == list.end() || !profiles->is_object()) {
    return support::fail("Chybí profily Minecraftu");
  }
  // The sorted-key JSON value visits profiles in ascending byte order of their keys.
  std::vector<Match> matches;
  for (const auto& [key, profile] : profiles->items()) {
    if (auto game_dir = matching_game_dir(profile, launcher_dir)) {
      // The name can be read without a test because matching_game_dir has already required it to
      // be a string.
      matches.push_back({profile["name"].get<std::string>(), *game_dir});
    }
  }
  auto chosen = TRY(choose(std::move(matches)));
  return OstraleProfile{launcher_dir, chosen};
}

support::Result<LaunchPlan> build_ostrale_plan(const runtime::Layout& layout, OstraleProfile profile) {
  auto java_home = TRY(safe_join(profile.launcher_dir, java_25_home));
  // Only game_dir is moved out; launcher_dir is passed by reference and stays intact in `profile`
  // for the whole call.
  return build_verified_plan(layout, std::move(profile.game_dir), profile.launcher_dir, java_home, PlanLine::ostrale);
}
}  // namespace installer
