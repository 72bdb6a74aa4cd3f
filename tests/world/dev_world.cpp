#include "world/dev_world.hpp"

#include <unistd.h>

#include "brivel/build_settings.hpp"
#include "installer/fetch/net.hpp"
#include "world/catalog.hpp"
#include "world/child_world.hpp"
#include "world/game_core.hpp"
#include "world/pins.hpp"
#include "world/stand_in_game.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace test {
namespace fs = std::filesystem;
using support::Json;

namespace {
// How long a signed partner manifest stays valid; the hub refuses one valid for more than 600000 ms.
constexpr std::uint64_t manifest_lifetime_ms = 300'000;

// The seeded catalog's addresses, so that the game joins what the page shows.
support::OrderedJson at_catalog_address(support::OrderedJson manifest, std::string_view host) {
  manifest["host"] = host;
  return manifest;
}
// The community server answers with the build's game server, the address the page shows for it.
support::OrderedJson community_at_build_address() {
  const std::string_view address = build_settings::game_server;
  const std::size_t colon = address.rfind(':');
  return community_answer(address.substr(0, colon),
                          static_cast<std::uint16_t>(std::stoi(std::string(address.substr(colon + 1)))));
}
// The test release's Java 21 with a bin/java that answers the install's version check as that Java and runs
// everything else (the Java probe, the test sessions' probe program) on the machine's JDK, so that a test session
// really runs and a failing one really fails.
std::vector<ArchiveEntry> java_on_the_machines_jdk() {
  std::vector<ArchiveEntry> entries = java_archive_entries("21.0.7");
  for (ArchiveEntry& entry : entries) {
    if (!entry.path.ends_with("/bin/java")) continue;
    entry.content = std::string("#!/bin/sh\n") +
                    "if [ \"$#\" = 1 ] && [ \"$1\" = -version ]; then\n"
                    "  echo 'openjdk version \"21.0.7\" 2025-04-15 LTS' >&2\n"
                    "  exit 0\n"
                    "fi\n"
                    "exec " + system_java + " \"$@\"\n";
  }
  return entries;
}

// The game plays as the account the page's Core API seeds for the development player.
Json dev_player_credentials() {
  Json credentials = game_credentials();
  credentials["name"] = dev_player_name;
  credentials["uuid"] = "5d3c8a712b4e4f6a9c1d8e7f6a5b4c3d";
  return credentials;
}
}  // namespace

fs::path DevWorld::emptied(const fs::path& folder) {
  std::error_code error;
  const bool empty = !fs::exists(folder) || fs::is_empty(folder, error);
  if (!empty && !fs::is_regular_file(folder / marker_name)) {
    throw std::runtime_error("the folder " + folder.string() +
                             " holds files the development world did not make; name an empty folder or one it made");
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  write_file(folder / marker_name, "made by the development world, which empties this folder at its next start\n");
  return folder;
}

DevWorld::DevWorld(const fs::path& folder, const std::string& catalog_key_pem)
    : folder_(emptied(folder)),
      catalog_key_(catalog_key_pem),
      install_(folder / "test-release"),
      ostrale_(folder / "ostrale", install_.vendors, install_.vendor.served) {
  ostrale_.use_java_wrapper(folder / "game-arguments");
  install_.serve_java(java_on_the_machines_jdk());
  HttpsServer& core = install_.core;
  serve_managed_edition(core, ostrale_);
  core.route("127.0.0.1", "/api/v1/game/release", Reply::ok(release_record().dump()));
  core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::ok(dev_player_credentials().dump()));
  core.route("127.0.0.1", launch_path("kormeda"), Reply::ok(support::compact(community_at_build_address())));
  const std::vector<installer::ModEntry> mods = ostrale_.pack.files;
  serve_partner_signed_per_request(core, catalog_key_, dev_modded_partner, [mods](std::uint64_t now) {
    return at_catalog_address(modded_manifest(dev_modded_partner, now + manifest_lifetime_ms, mods),
                              "play.coppervalley.test");
  });
  serve_partner_signed_per_request(core, catalog_key_, dev_vanilla_partner, [](std::uint64_t now) {
    return at_catalog_address(vanilla_manifest(dev_vanilla_partner, now + manifest_lifetime_ms), "plaza.test");
  });
}

Json DevWorld::release_record() const {
  Json record = enabling_release(install_.pack.version);
  const Json managed = ostrale_release(true);
  // Members of the managed release replace those of the same name; the others stay from the first
  // record.
  for (const auto& [name, value] : managed.items()) record[name] = value;
  return record;
}

installer::Pins DevWorld::hub_pins() const {
  installer::Pins pins = ostrale_.pins;
  const installer::Pins& release = install_.vendor.pins;
  pins.version_1_21_1 = release.version_1_21_1;
  pins.fabric_profile_0_16_14 = release.fabric_profile_0_16_14;
  pins.fabric_loader_0_16_14 = release.fabric_loader_0_16_14;
  pins.intermediary_1_21_1 = release.intermediary_1_21_1;
  return pins;
}

void DevWorld::write_hub_config(const fs::path& file) const {
  const installer::Pins pins = hub_pins();
  // Whoever waits for the file finds it whole.
  const fs::path part = file.string() + ".part-" + std::to_string(::getpid());
  write_child_world(part, install_.vendors, pins, ostrale_.sw_vers, {{"core", core_origin()}});
  fs::rename(part, file);
}

void DevWorld::apply_hub_config(const fs::path& file) {
  const Json config = apply_child_world(file);
  // The "core" member is the one that write_hub_config added beside the shared ones.
  installer::testing::set_core_api_origin(config["core"].get<std::string>());
}
}  // namespace test
