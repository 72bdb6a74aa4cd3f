#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "support/http.hpp"
#include "support/result.hpp"

namespace installer {
// The game identity the Core API issues for one launch; never written to disk.
struct GameCredentials {
  std::string uuid;
  std::string name;
  std::string access_token;
  std::string xuid;
  std::string client_id;
};

// Reads the answer body: an object with the five string members in any order (others ignored, none twice), or an
// array of exactly five strings in field order. Nothing but white space may follow. Field forms are not checked.
std::optional<GameCredentials> read_game_credentials(std::string_view body);
// The first field (in declared order) whose form is wrong, or none.
std::optional<std::string_view> invalid_credentials_field(const GameCredentials& credentials);

// Exchanges the hub token for this launch's game identity; the token is checked before any request.
support::Result<GameCredentials> fetch_game_credentials(const support::http::Client& client, std::string_view hub_token);

// The default game server to join after its status check, or none when the built-in address is empty. With
// `fixed_address` the built-in address is taken unchanged, else trimmed.
support::Result<std::optional<std::string>> quick_play_server(const support::http::Client& client,
                                                              std::string_view game_version, bool fixed_address);

// The built-in address of the community's game server (host:port).
std::string default_game_server();

namespace testing {
// Replaces the built-in game server address; nullopt restores it. Answers the replaced override. Only test code
// calls this.
std::optional<std::string> set_game_server(std::optional<std::string> address);
}  // namespace testing
}  // namespace installer
