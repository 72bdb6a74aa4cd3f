#include "installer/launch/game_credentials.hpp"

#include <algorithm>

#include "brivel/build_settings.hpp"
#include "installer/fetch/net.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/test_override.hpp"
#include "support/text.hpp"

namespace installer {
namespace {
constexpr std::size_t credentials_limit = 65536;
// Doubles as a marker: fetch_game_credentials compares the error text with it to recognise a body
// over the limit.
constexpr const char* invalid_answer = "Neplatná odpověď herní relace.";

// Exactly 64 hexadecimal digits. This also keeps spaces and line breaks out of the Authorization
// header built from the token.
bool hex_token(std::string_view token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

support::TestOverride<std::string>& game_server_override() {
  static support::TestOverride<std::string> address;
  return address;
}
}  // namespace

support::Result<GameCredentials> fetch_game_credentials(const support::http::Client& client,
                                                        std::string_view hub_token) {
  if (!hex_token(hub_token)) return support::fail("Vyžaduje se platná relace KORMEDA.");
  auto url = TRY(core_url("/api/v1/player/minecraft"));
  support::http::Request request{
      .method = "POST",
      .url = url,
      .headers = {{"Authorization", "Bearer " + std::string(hub_token)}, {"Content-Type", "application/json"}},
      .body = support::compact(support::Json{{"action", "launch"}}),
  };
  // The status decides before any body byte; the body is read one byte past the limit at most.
  std::optional<long> status;
  std::string body;
  auto head = client.send(request, support::http::capped_body(body, credentials_limit, invalid_answer),
                          [&](const support::http::Head& answered) -> support::Status {
                            status = answered.status;
                            if (answered.status == 403) return support::fail("Herní přístup je pozastaven.");
                            if (answered.status == 409) return support::fail("Obnov ověření Minecraft účtu v Nastavení.");
                            if (answered.status < 200 || answered.status > 299)
                              return support::fail("Core API nevydalo herní relaci.");
                            return {};
                          });
  if (!head) {
    if (!status) return support::fail("Core API je nedostupné.");
    if (*status < 200 || *status > 299 || head.error() == invalid_answer) return std::unexpected(head.error());
    return support::fail("Chybí platná herní relace.");
  }
  auto credentials = read_game_credentials(body);
  if (!credentials) return support::fail(invalid_answer);
  if (invalid_credentials_field(*credentials)) return support::fail("Neplatná herní relace.");
  return std::move(*credentials);
}

std::string default_game_server() { return game_server_override().value_or(std::string(build_settings::game_server)); }

support::Result<std::optional<std::string>> quick_play_server(const support::http::Client& client,
                                                              std::string_view game_version, bool fixed_address) {
  std::string address = fixed_address ? default_game_server() : support::trim_unicode_space(default_game_server());
  if (address.empty()) return std::optional<std::string>();
  if (address.size() > 259 ||
      !std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':' ||
               c == '-';
      })) {
    return support::fail("Neplatná adresa herního serveru.");
  }
  auto status = TRY(core_record(client, "/api/v1/game/server", "Stav serveru nelze ověřit."));
  const support::Json* state = member(status, {"state"});
  if (!state || !state->is_string() || state->get<std::string>() != "online")
    return support::fail("Herní server není dostupný.");
  const support::Json* version = member(status, {"minecraftVersion"});
  if (!version || !version->is_string() || version->get<std::string>() != game_version)
    return support::fail("Herní server vyžaduje jinou verzi Minecraftu.");
  return std::optional<std::string>(std::move(address));
}

namespace testing {
std::optional<std::string> set_game_server(std::optional<std::string> address) {
  return game_server_override().set(std::move(address));
}
}  // namespace testing
}  // namespace installer
