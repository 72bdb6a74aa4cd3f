/*
 * Runs a loopback world for playing the community server and finds the games a hub has started in
 * it. A game is recognised by its exact command line, which names an argument file in the world's
 * own folder. Lookup, queries and the final kill all rest on that match.
 */
#include "world/game_world.hpp"

#include <signal.h>

#include "support/json.hpp"
#include "world/catalog.hpp"
#include "world/game_core.hpp"
#include "world/living_processes.hpp"

namespace test {
namespace fs = std::filesystem;

std::vector<std::pair<pid_t, pid_t>> living_games(const fs::path& keep) {
  const std::vector<std::string> command = {system_java, "@" + (keep / "linux-arguments").string()};
  return living_processes([&](const std::vector<std::string>& words) { return words == command; });
}

std::optional<pid_t> game_started_by(pid_t hub, const fs::path& keep) {
  for (const auto& [pid, parent] : living_games(keep)) {
    if (parent == hub) return pid;
  }
  return std::nullopt;
}

GameWorld::GameWorld(const fs::path& temp)
    : ostrale_(temp / "ostrale"), keep_(temp / "kept"), config_(temp / "ostrale-world.json") {
  ostrale_.use_java_wrapper(keep_);
  ostrale_.write_child_config(config_);
  core_.route("127.0.0.1", launch_path("kormeda"), Reply::ok(support::compact(community_answer())));
  serve_managed_edition(core_, ostrale_);
}

GameWorld::~GameWorld() {
  // Killed by command line, whichever process is now the parent.
  for (const auto& [pid, parent] : games()) ::kill(pid, SIGKILL);
}

std::vector<std::string> GameWorld::authorizations(const std::string& path) const {
  std::vector<std::string> out;
  for (const auto& request : core_.requests()) {
    // A request without the header adds an empty string, so the result keeps one entry per
    // request.
    if (request.path == path) out.push_back(request.header("Authorization").value_or(""));
  }
  return out;
}
}  // namespace test
