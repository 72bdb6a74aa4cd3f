#include "world/signed_in_world.hpp"

#include <signal.h>

#include <chrono>
#include <thread>

#include "support/json.hpp"

namespace test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// True once the child has ended by itself (it is then reaped).
bool ended(support::OwnedChild& child) {
  auto done = child.try_wait();
  return done && *done;
}

// Starts the development Core API on `port`; the port is shared with people and other runs on this machine, so
// a start that finds it taken is tried again for a while.
std::optional<support::OwnedChild> start_core_api(const std::string& port, const fs::path& port_file) {
  support::ChildInvocation invocation;
  invocation.program = "/usr/bin/node";
  invocation.args = {(fs::path(BRIVEL_SOURCE_DIR) / "web/tools/fake-core-api/server.mjs").string(), "--port", port, "--seed",
               "--port-file", port_file.string()};
  invocation.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  for (auto deadline = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < deadline;) {
    auto child = support::Child::spawn(invocation);
    if (!child) return std::nullopt;
    // SIGTERM lets the server write what it answered before it ends.
    support::OwnedChild api(std::move(*child), SIGTERM);
    while (std::chrono::steady_clock::now() < deadline && !ended(api)) {
      if (fs::exists(port_file)) return api;
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);
  }
  return std::nullopt;
}
}  // namespace

SignedInWorld::SignedInWorld(const fs::path& temp, const std::string& port)
    : port_(port), core_("127.0.0.1", std::stoi(port_)), keyring_(temp) {
  failure_ = keyring_.failure();
  if (!failure_.empty()) return;
  auto started = start_core_api(port_, temp / "core-api.port");
  if (!started) return;
  api_.emplace(std::move(*started));
  auto issued = core_.Post("/__control/issue", "{}", "application/json");
  auto token = support::parse_json(issued && issued->status == 200 ? issued->body : std::string());
  if (!token) {
    failure_ = "the Core API issued no token";
    return;
  }
  hub_token_ = (*token)["token"].get<std::string>();
  if (!keyring_.shell_run("printf %s '" + hub_token_ +
                          "' | secret-tool store --label='Brivel Hub' service net.kormeda.hub.release.session "
                          "account 'http://127.0.0.1:" + port_ + "'")) {
    failure_ = "the hub token could not be stored";
  }
}

bool SignedInWorld::requested(const std::string& path) {
  auto log = core_.Get("/__control/log");
  if (!log || log->status != 200) return false;
  auto parsed = support::parse_json(log->body);
  if (!parsed) return false;
  for (const auto& request : (*parsed)["requests"]) {
    if (request["path"] == path && request["authorization"] == "Bearer " + hub_token_) return true;
  }
  return false;
}

bool SignedInWorld::signed_in() {
  return requested("/api/v1/brivel/servers") && requested("/api/v1/player/me") && requested("/api/v1/player/preferences");
}
}  // namespace test
