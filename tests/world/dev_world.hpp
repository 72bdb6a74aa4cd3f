#pragma once
// The development world: the test world's parts run as one local world for a development hub, so that a person
// can install, verify, Play and Stop every form with no network beyond loopback. One loopback HTTPS server holds
// the vendor hosts of the test release and of the managed Ostrale edition (whose Java runs the stand-in game on
// the machine's OpenJDK), and a loopback Core API answers what the native side asks for: the release record,
// the test release's mod pack, the edition's pack, the game server status, the game credentials and the launch
// answers of the community server and of two partner servers of the seeded catalog, signed with the development
// catalog key.
#include <filesystem>
#include <string>

#include "support/json.hpp"
#include "world/ed25519_key.hpp"
#include "world/install_world.hpp"
#include "world/ostrale_world.hpp"

namespace test {

// Slugs of the seeded catalog's partner servers that the world launches (both run 26.3).
inline constexpr std::string_view dev_modded_partner = "copper-valley";
inline constexpr std::string_view dev_vanilla_partner = "pixel-plaza";
// The development player's game name, as the page's Core API seeds the linked account.
inline constexpr std::string_view dev_player_name = "AdaBuilds";

class DevWorld {
 public:
  // Builds the world's files in `folder`, which must be empty, missing or one the world made earlier (it holds
  // the marker file), and is emptied first; any other folder is refused. `catalog_key_pem` is the private half of
  // the catalog key the development hub was built with.
  DevWorld(const std::filesystem::path& folder, const std::string& catalog_key_pem);
  DevWorld(const DevWorld&) = delete;
  DevWorld& operator=(const DevWorld&) = delete;

  // The release record the world's Core API answers (the page's Core API must answer the same).
  support::Json release_record() const;
  // The Core API origin of the native side.
  std::string core_origin() const { return install_.core.origin(); }

  // The pins of both the test release and the managed edition, which the development hub installs with.
  installer::Pins hub_pins() const;
  // What the development hub needs to reach this world.
  void write_hub_config(const std::filesystem::path& file) const;
  // In the development hub: points its seams at the world a config names.
  static void apply_hub_config(const std::filesystem::path& file);

 private:
  static constexpr const char* marker_name = ".brivel-dev-world";

  static std::filesystem::path emptied(const std::filesystem::path& folder);

  std::filesystem::path folder_;
  Ed25519Key catalog_key_;  // signs on the Core API's threads, so it outlives the servers
  InstallWorld install_;
  OstraleWorld ostrale_;
};
}  // namespace test
