#pragma once
// The Core API's answers about the game, as Play asks for them: the release record, the game server's status,
// the player's game credentials, and all of them at once for Play of the managed Ostrale edition.
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "world/https_server.hpp"
#include "world/ostrale_world.hpp"

namespace test {
inline constexpr std::string_view game_access_token = "game.ACCESS-token_0123456789abcdef";

// The player's game credentials, with game_access_token.
support::Json game_credentials();
// The record of a 26.3 release whose installed profile may start (with `managed`, the hub-managed edition too).
support::Json ostrale_release(bool managed);
// The game server online, running `version`.
std::string server_status(const std::string& version);

// Routes on `core` (host 127.0.0.1) what Play of `ostrale`'s managed edition asks for: the release record, the
// server on 26.3, the credentials and the edition's mod pack.
void serve_managed_edition(HttpsServer& core, const OstraleWorld& ostrale);
}  // namespace test
