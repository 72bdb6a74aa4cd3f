#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/https_server.hpp"
#include "world/ostrale_world.hpp"
#include "world/stand_in_game.hpp"

namespace test {
// Living processes of the machine's JVM with the argument file that the managed-Java wrapper kept in `keep`.
std::vector<std::pair<pid_t, pid_t>> living_games(const std::filesystem::path& keep);

// The stand-in game that `hub` started, its child.
std::optional<pid_t> game_started_by(pid_t hub, const std::filesystem::path& keep);

// What Play on the community server needs of the hub's native side: the Ostrale vendor world on loopback HTTPS
// (its Java is the managed-Java wrapper of the stand-in game) and a Core API of its own on loopback HTTP that
// answers the launch, the release gate, the game server check, the game credentials and the edition's mod pack.
class GameWorld {
 public:
  explicit GameWorld(const std::filesystem::path& temp);
  // A game left over by a failed run would sleep forever.
  ~GameWorld();

  // The settings the fixture hub reads to reach this world.
  std::vector<std::string> environment() const {
    return {"BRIVEL_TEST_OSTRALE_WORLD=" + config_.string(), "BRIVEL_TEST_CORE_API_ORIGIN=" + core_.origin()};
  }

  // The stand-in game's JVM that `hub` started: the child of the hub that runs the argument file the wrapper kept.
  std::optional<pid_t> game_of(pid_t hub) const { return game_started_by(hub, keep_); }

  // What the wrapper kept of the last start.
  WrapperRecord kept() const { return read_wrapper_record(keep_); }

  // The Authorization headers of the native side's requests for `path`.
  std::vector<std::string> authorizations(const std::string& path) const;

 private:
  std::vector<std::pair<pid_t, pid_t>> games() const { return living_games(keep_); }

  OstraleWorld ostrale_;
  HttpsServer core_{HttpsServer::Mode::plain};
  std::filesystem::path keep_, config_;
};
}  // namespace test
