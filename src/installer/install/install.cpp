/*
 * Installs one fixed combination, Minecraft 1.21.1 with Fabric 0.16.14 and Java 21, below a
 * runtime root and then hands over to the mod pack. install takes the lock, recovers the pack and
 * compares the Core API release record with the pack manifest; an installation that already
 * verifies skips full_install, and both ways end in the mod pack step. full_install removes the
 * installed-release marker before it downloads and writes it back as its last file, so a run that
 * fails in between leaves no marker. Failures travel up through TRY, and the first one ends the
 * install.
 */
#include "installer/install/install.hpp"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/install/java.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/lock.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/metadata/profile_digest.hpp"
#include "installer/metadata/version_files.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/progress.hpp"
#include "platform/tools.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"
#include "support/err.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer {
namespace fs = std::filesystem;
using support::Json;
using support::Status;

namespace {
// 8 GiB, that is 8 × 1024 × 1024 × 1024. The failure text in full_install names the same figure,
// so the two change together.
constexpr std::uint64_t min_free_bytes = 8589934592;
// Must equal the "id" inside the fetched Fabric profile, and also names the profile's folder and
// file below versions/.
constexpr std::string_view profile_id = "fabric-loader-0.16.14-1.21.1";
constexpr std::string_view metadata_host = "https://piston-meta.mojang.com";
constexpr std::string_view fabric_meta_host = "https://meta.fabricmc.net";

support::Result<Json> release_record() {
  auto url = TRY(core_url("/api/v1/game/release"));
  auto client = TRY(support::http::make_client(support::http::profiles::release()));
  auto answer = TRY(client.fetch({.url = url}));
  // The status is checked before parsing, so the body of an error answer is never taken for a
  // release record.
  TRY(support::http::error_for_status(answer.head));
  return support::parse_json(answer.body);
}

// Answers false for a missing member as well as for a wrong one, because at() gives nullptr where
// the pointer leads nowhere. The types count too: "enabled" must be the JSON value true, and a
// javaMajor of "21" or 21.0 is refused.
bool release_allows_install(const Json& release) {
  auto at = [&](const char* pointer) -> const Json* {
    Json::json_pointer p(pointer);
    return release.contains(p) ? &release.at(p) : nullptr;
  };
  const Json* enabled = at("/installationEnabled");
  const Json* minecraft = at("/release/minecraftVersion");
  const Json* fabric = at("/release/fabricVersion");
  const Json* java = at("/release/javaMajor");
  return enabled && *enabled == true && minecraft && *minecraft == "1.21.1" && fabric && *fabric == "0.16.14" &&
         java && java->is_number_integer() && *java == 21;
}

// The record and the manifest come from two requests, so a release published between them shows up
// as two different versions. The string test comes before get, which would throw on another type.
bool release_matches_pack(const Json& release, const ModManifest& manifest) {
  Json::json_pointer version("/release/version");
  return release.contains(version) && release.at(version).is_string() &&
         release.at(version).get<std::string>() == manifest.version;
}

// The verified installation is reused: only the mod pack is refreshed.
bool quick_path_verifies(const runtime::Layout& layout) {
  if (installed_version(layout) != test_release_id) return false;
  phase("Kontrola stávající instalace", 1);
  // A launch plan that cannot be built is no error here: the answer false makes install run
  // full_install.
  if (!build_launch_plan(layout)) return false;
  step();
  return true;
}

Status prepare_root(const runtime::Layout& layout) {
  using runtime::Layout;
  for (std::string_view name : Layout::base_folders) {
    // The joined path is dropped; only a failure matters, and it ends the work before prepare runs
    // and the marker is removed.
    TRY(layout.join(name));
  }
  TRY(layout.installed_release_path());
  TRY(runtime::prepare(layout));
  const fs::path marker = layout.at(Layout::installed_release);
  // A marker that does not exist, as on a first install, is fine; any other unlink failure stops
  // the install before a download starts.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return support::fail(support::err::last_io());
  return {};
}

support::Result<Json> version_document(const support::http::Client& client, const fs::path& game) {
  phase("Minecraft metadata", 2);
  const std::string& sha1 = pins().version_1_21_1.second;
  // The pinned SHA-1 is both a part of the address and the digest handed to download.
  std::string url = std::string(metadata_host) + "/v1/packages/" + sha1 + "/1.21.1.json";
  TRY(download(client, game, "versions/1.21.1/1.21.1.json", url, sha1, std::nullopt));
  auto document = TRY(local_json(game, "versions/1.21.1/1.21.1.json"));
  Json::json_pointer major("/javaVersion/majorVersion");
  // The order of these tests matters: value() throws on anything but an object, and at() needs the
  // member to exist. A missing "id" becomes null, which differs from "1.21.1".
  if (!document.is_object() || document.value("id", Json()) != "1.21.1" || !document.contains(major) ||
      !document.at(major).is_number_integer() || document.at(major) != 21) {
    return support::fail("Nesouhlasí Minecraft metadata");
  }
  step();
  return document;
}

// The profile is stored with sorted keys and a two-space indent.
support::Result<Json> fabric_profile(const support::http::Client& client, const fs::path& game) {
  auto profile = TRY(json(client, std::string(fabric_meta_host) + "/v2/versions/loader/1.21.1/0.16.14/profile/json"));
  auto id = TRY(text(profile, "id"));
  auto inherits = TRY(text(profile, "inheritsFrom"));
  if (id != profile_id || inherits != "1.21.1") return support::fail("Nesouhlasí Fabric profil");
  const std::string relative = "versions/" + std::string(profile_id) + "/" + std::string(profile_id) + ".json";
  const std::string stored = support::pretty(profile);
  // Stored before the digest is checked, so a mismatch leaves the new profile on disk; the marker
  // is already gone by then and is not written again.
  TRY(write_metadata(game, relative, stored));
  // A changed profile would install fine and fail every launch: check it against its pin at once.
  auto digest = TRY(normalised_profile_sha256(stored));
  if (digest != pins().fabric_profile_0_16_14) return support::fail("Invalid pinned Fabric profile");
  step();
  return profile;
}

const FilePolicy& install_policy() {
  static const FilePolicy policy{.intel_natives = true,
                                 .natives = FilePolicy::Natives::fetch,
                                 .natives_text = "Chybí native knihovna",
                                 .missing_client = "Chybí Minecraft klient",
                                 .missing_asset_index = "Chybí index assets"};
  return policy;
}

// A missing member arrives here as null and gives false. Both letter cases are accepted.
bool hex_of_length(const Json& value, std::size_t length) {
  if (!value.is_string()) return false;
  const std::string& s = value.get_ref<const std::string&>();
  return s.size() == length && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A Fabric library's own SHA-256 or SHA-1, else the first word of the Maven ".sha1" side file.
support::Result<std::string> fabric_digest(const support::http::Client& client, const Json& library,
                                           std::string_view url) {
  // An unusable digest is passed over, not reported: a "sha256" of 63 characters leads on to
  // "sha1", and if that is not 40 hex digits either, to the side file.
  const Json sha256 = library.value("sha256", Json());
  if (hex_of_length(sha256, 64)) return sha256.get<std::string>();
  const Json sha1 = library.value("sha1", Json());
  if (hex_of_length(sha1, 40)) return sha1.get<std::string>();
  auto side = TRY(read_small(client, std::string(url) + ".sha1", 4096));
  if (auto bad = support::utf8_error(side); !bad.empty()) return support::fail(bad);
  // A side file may hold a file name after the digest, so only the first word counts; a blank file
  // is a failure.
  auto words = support::split_unicode_space(side);
  if (words.empty()) return support::fail("Chybí Maven checksum");
  return std::string(words.front());
}

ArtifactReading install_reading(const support::http::Client& client) {
  return {.texts = {.missing_size = "Chybí velikost"},
          .loader_digest = [&client](const Json& library, std::string_view, std::string_view url) {
            return fabric_digest(client, library, url);
          }};
}

Status fetch(const support::http::Client& client, const fs::path& game, const VersionFile& file) {
  // Working out the artifact can itself send a request, when fabric_digest has to read a side
  // file.
  auto artifact = TRY(file.artifact(install_reading(client)));
  TRY(download(client, game, artifact));
  return {};
}

Status client_jar(const support::http::Client& client, const fs::path& game, const Json& version) {
  phase("Minecraft klient", 1);
  auto jar = TRY(client_file(version, "1.21.1", install_policy()));
  TRY(fetch(client, game, jar));
  step();
  return {};
}

// Fetches the listed files of a "libraries" list, one progress step per entry, also for entries that do not apply.
Status libraries(const support::http::Client& client, const fs::path& game, const Json& document,
                 std::string_view label, const VersionFiles& listed) {
  auto entries = TRY(list(document, "libraries"));
  phase(std::string(label), entries.size());
  std::size_t stepped = 0;
  // Steps up to the given entry index and never back. With 5 entries and files at entries 1, 1 and
  // 3, the calls make 1, 0 and 2 steps, and the closing call makes the last 2, so the phase
  // reaches its total of 5.
  const auto step_to = [&](std::size_t entry) {
    for (; stepped < entry; ++stepped) step();
  };
  for (const VersionFile& file : listed.files) {
    step_to(file.entry);
    TRY(fetch(client, game, file));
  }
  step_to(listed.entries);
  // A fault met while listing is reported only after the listed files have been fetched.
  if (listed.fault) return support::fail(*listed.fault);
  return {};
}

Status assets(const support::http::Client& client, const fs::path& game, const Json& version) {
  auto index = TRY(asset_index_file(version, install_policy()));
  // The index names the objects to fetch, so it is downloaded first and then read back from disk.
  TRY(fetch(client, game, index));
  auto document = TRY(local_json(game, index.path));
  // find gives end() on a value that is no object, so it may run before the is_object test below.
  auto objects = document.find("objects");
  if (!document.is_object() || objects == document.end() || !objects->is_object()) {
    return support::fail("Chybí seznam assets");
  }
  phase("Textury a zvuky", objects->size());
  const auto listed = asset_objects(*objects, {.missing_hash = "Neplatný hash assetu",
                                               .bad_hash = "Neplatný hash assetu",
                                               .missing_size = "Chybí velikost assetu"});
  DownloadSequence objects_in_turn(client, game);
  for (const Artifact& object : listed.objects) {
    TRY(objects_in_turn.fetch(object));
    step();
  }
  // Reached only when each fetch in the loop succeeded; the listing fault waits until the sequence
  // has finished.
  TRY(objects_in_turn.finish());
  if (listed.fault) return support::fail(*listed.fault);
  return {};
}

Status log_configuration(const support::http::Client& client, const fs::path& game, const Json& version) {
  auto file = TRY(log_configuration_file(version));
  // A version without a log configuration counts as success.
  if (!file) return {};
  return fetch(client, game, *file);
}

std::string install_marker() {
  // The version is the same test_release_id that quick_path_verifies compares with the installed
  // one, so both places must keep using it.
  Json marker = {{"fabricVersion", "0.16.14"},  {"javaMajor", 21},
                 {"launchEnabled", false},      {"minecraftVersion", "1.21.1"},
                 {"platform", "macos-aarch64"}, {"version", std::string(test_release_id)}};
  return support::pretty(marker);
}

Status full_install(const runtime::Layout& layout) {
  auto free = runtime::free_bytes(layout.root());
  // An unreadable free-space figure is refused like a low one, and exactly 8589934592 bytes are
  // enough. This runs before prepare_root, so a refusal leaves an existing marker in place.
  if (!free || *free < min_free_bytes) return support::fail("Instalátor vyžaduje alespoň 8 GiB volného místa");
  TRY(prepare_root(layout));
  auto game = TRY(layout.game_path());
  auto client = TRY(installer::client());
  // Completes the one-step phase still open from install, or from quick_path_verifies when its
  // launch plan failed.
  step();

  phase("Java 21 ARM64", 1);
  TRY(java(client, layout));
  auto version = TRY(version_document(client, game));
  auto profile = TRY(fabric_profile(client, game));
  TRY(client_jar(client, game, version));
  auto macos = TRY(platform::macos_version("Nelze ověřit verzi macOS"));
  if (auto done = libraries(client, game, version, "Minecraft knihovny",
                            library_files(version, macos, install_policy()));
      !done)
    return done;
  if (auto done = libraries(client, game, profile, "Fabric knihovny",
                            loader_library_files(profile, macos, install_policy()));
      !done)
    return done;
  TRY(assets(client, game, version));
  phase("Dokončení", 1);
  TRY(log_configuration(client, game, version));
  TRY(write_metadata(layout.root(), runtime::Layout::installed_release, install_marker()));
  step();
  return {};
}
}  // namespace

Status install(const runtime::Layout& layout) {
  // Taken before the first work on the runtime root, recovery of the pack included.
  TRY(lock_runtime(layout));
  TRY(recover_pack(layout.root()));
  phase("Ověření vydání", 1);
  auto release = TRY(release_record());
  if (!release_allows_install(release)) return support::fail("Core API nepovolilo kompatibilní vydání");
  auto manifest = TRY(fetch_manifest("/api/v1/game/modpack"));
  if (!release_matches_pack(release, manifest)) {
    return support::fail("Vydání se během kontroly změnilo. Opakuj aktualizaci.");
  }
  if (!quick_path_verifies(layout)) {
    TRY(full_install(layout));
  }
  // Passes on the very manifest that was compared with the release.
  return install_client_pack_inner(layout.root(), manifest, std::nullopt, false);
}

// Fetches a single loader library with the same digest lookup as the full install, but without
// opening a phase or making a step.
Status fabric_library(const support::http::Client& client, const fs::path& game, const Json& library) {
  auto file = TRY(loader_library_file(library));
  return fetch(client, game, file);
}
}  // namespace installer
