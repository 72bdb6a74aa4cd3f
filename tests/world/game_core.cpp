/*
 * Builds the JSON that Play gets from a Core API and routes it on a loopback server.
 * serve_managed_edition combines the builders, turning each result into a fixed reply.
 */
#include "world/game_core.hpp"

#include "installer/mods/mod_manifest.hpp"

namespace test {
support::Json game_credentials() {
  return support::Json{{"uuid", "0123456789abcdef0123456789ABCDEF"},
                       {"name", "Hrac_01"},
                       {"accessToken", std::string(game_access_token)},
                       {"xuid", ""},
                       {"clientId", "01234567-89ab-cdef-0123-456789abcdef"}};
}

support::Json ostrale_release(bool managed) {
  return support::Json{{"managedOstrale", managed},
                       {"launchEnabled", true},
                       {"installedProfile", support::Json{{"minecraftVersion", "26.3"}, {"fabricVersion", "0.20.1"}}}};
}

std::string server_status(const std::string& version) {
  return support::Json{{"state", "online"}, {"minecraftVersion", version}}.dump();
}

void serve_managed_edition(HttpsServer& core, const OstraleWorld& ostrale) {
  core.route("127.0.0.1", "/api/v1/game/release", Reply::ok(ostrale_release(true).dump()));
  // The same version as installedProfile in the release record, so server and profile agree.
  core.route("127.0.0.1", "/api/v1/game/server", Reply::ok(server_status("26.3")));
  core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::ok(game_credentials().dump()));
  // The pack is serialised now, so later changes to ostrale.pack don't reach this route.
  core.route("127.0.0.1", "/api/v1/game/ostrale-pack/current", Reply::ok(installer::write_mod_manifest(ostrale.pack)));
}
}  // namespace test
