/*
 * Obtains the session data a game launch needs and settles which server the launch may join, both
 * through the Core API. For the session, fetch_game_credentials checks the hub token, posts the
 * request, then passes the body through read_game_credentials for its shape and
 * invalid_credentials_field for its contents. For the server, quick_play_server takes the address
 * from default_game_server and returns it only when the reported state and Minecraft version fit.
 * The one piece of shared state is the address override, which is read and written under its
 * mutex.
 */
#include "installer/game_credentials.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "brivel/build_settings.hpp"
#include "installer/net.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace installer {
namespace {
constexpr std::size_t credentials_limit = 65536;
// This text is also a marker: fetch_game_credentials hands it to capped_body and later compares
// the send error with it, so it must differ from the other failure texts.
constexpr const char* invalid_answer = "Neplatná odpověď herní relace.";

bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Allowed>
bool all_of(std::string_view text, Allowed allowed) {
  return std::all_of(text.begin(), text.end(), allowed);
}

bool hex_token(std::string_view token) { return token.size() == 64 && all_of(token, ascii_hex); }

// Member names in field order; the array form uses the same order.
constexpr std::array<std::string_view, 5> keys = {"uuid", "name", "accessToken", "xuid", "clientId"};

// The order must match keys. All five targets are strings, so a swapped pair would still compile
// and store the access token under another field. The pointers are valid only as long as c lives.
std::array<std::string*, 5> fields(GameCredentials& c) {
  return {&c.uuid, &c.name, &c.access_token, &c.xuid, &c.client_id};
}

struct Guarded {
  std::mutex mutex;
  std::optional<std::string> address;
};
// The function-local static is created on first use, and C++ makes that safe across threads; later
// access to address needs the mutex.
Guarded& game_server_override() {
  static Guarded value;
  return value;
}
}  // namespace

// Accepts an array of exactly five strings or an object with the five named members. In an object
// the order is free and extra members are ignored; an array of four or six is refused. Contents
// are left to invalid_credentials_field, so empty strings pass here.
std::optional<GameCredentials> read_game_credentials(std::string_view body) {
  auto document = support::parse_json(body);  // refuses duplicate keys and trailing text
  if (!document) return std::nullopt;
  GameCredentials credentials;
  auto targets = fields(credentials);
  if (document->is_array()) {
    if (document->size() != keys.size()) return std::nullopt;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!(*document)[i].is_string()) return std::nullopt;
      *targets[i] = (*document)[i].get<std::string>();
    }
    return credentials;
  }
  if (!document->is_object()) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto found = document->find(keys[i]);
    if (found == document->end() || !found->is_string()) return std::nullopt;
    *targets[i] = found->get<std::string>();
  }
  return credentials;
}

// Returns the key of the first field that fails, in field order, or nullopt when all pass. The
// view points into the static keys, so it outlives c. An empty xuid passes: its length 0 is within
// 20 and all_of holds for an empty range.
std::optional<std::string_view> invalid_credentials_field(const GameCredentials& c) {
  if (c.uuid.size() != 32 || !all_of(c.uuid, ascii_hex)) return keys[0];
  if (c.name.size() < 3 || c.name.size() > 16 || !all_of(c.name, [](char ch) { return ascii_alnum(ch) || ch == '_'; }))
    return keys[1];
  if (c.access_token.size() < 16 || c.access_token.size() > 8192 ||
      !all_of(c.access_token, [](char ch) { return ascii_alnum(ch) || ch == '.' || ch == '_' || ch == '-'; }))
    return keys[2];
  if (c.xuid.size() > 20 || !all_of(c.xuid, ascii_digit)) return keys[3];
  if (c.client_id.size() != 36 || !all_of(c.client_id, [](char ch) { return ascii_hex(ch) || ch == '-'; }))
    return keys[4];
  return std::nullopt;
}

support::Result<GameCredentials> fetch_game_credentials(const support::http::Client& client,
                                                        std::string_view hub_token) {
  if (!hex_token(hub_token)) return support::fail("Vyžaduje se platná relace KORMEDA.");
  auto url = core_url("/api/v1/player/minecraft");
  if (!url) return std::unexpected(url.error());
  support::http::Request request{
      .method = "POST",
      .url = *url,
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
  // Three cases, in this order: no status means no answer head arrived; a status outside 2xx
  // passes on the text chosen above, so 403 reports the suspended access; after a 2xx only
  // invalid_answer is kept, and another failure while reading the body gets the general text.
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

std::string default_game_server() {
  auto& override_value = game_server_override();
  std::lock_guard lock(override_value.mutex);
  // Only nullopt falls back to the build setting; an override holding an empty string still wins.
  // The caller gets a copy, so a later override does not change it.
  return override_value.address.value_or(std::string(build_settings::game_server));
}

// An empty address is a success without a value and sends no request. With fixed_address the text
// is taken as it stands, so a surrounding space fails the character check below; otherwise such
// spaces are trimmed first.
support::Result<std::optional<std::string>> quick_play_server(const support::http::Client& client,
                                                              std::string_view game_version, bool fixed_address) {
  std::string address = fixed_address ? default_game_server() : support::trim_unicode_space(default_game_server());
  if (address.empty()) return std::optional<std::string>();
  if (address.size() > 259 ||
      !all_of(address, [](char c) { return ascii_alnum(c) || c == '.' || c == ':' || c == '-'; })) {
    return support::fail("Neplatná adresa herního serveru.");
  }
  auto url = core_url("/api/v1/game/server");
  if (!url) return std::unexpected(url.error());
  auto answer = client.fetch({.url = *url});
  // Only a failed request or a 4xx or 5xx status ends here; other statuses must still pass the
  // JSON, state and version checks.
  if (!answer || (answer->head.status >= 400 && answer->head.status <= 599))
    return support::fail("Stav serveru nelze ověřit.");
  auto status = support::parse_json(answer->body, {.reject_duplicate_keys = false});
  if (!status) return support::fail("Stav serveru nelze ověřit.");
  const support::Json* state = member(*status, {"state"});
  if (!state || !state->is_string() || state->get<std::string>() != "online")
    return support::fail("Herní server není dostupný.");
  const support::Json* version = member(*status, {"minecraftVersion"});
  if (!version || !version->is_string() || version->get<std::string>() != game_version)
    return support::fail("Herní server vyžaduje jinou verzi Minecraftu.");
  return std::optional<std::string>(std::move(address));
}

namespace testing {
// Passing nullopt brings back the address from the build settings.
void set_game_server(std::optional<std::string> address) {
  auto& override_value = game_server_override();
  std::lock_guard lock(override_value.mutex);
  override_value.address = std::move(address);
}
}  // namespace testing
}  // namespace installer
