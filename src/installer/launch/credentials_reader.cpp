/*
 * Turns the JSON text of a credentials answer into GameCredentials and, as a separate step, judges
 * the form of each field. Reading checks only structure and string types, so a caller that needs
 * usable values has to run the field check on the result. The key list and the list of field
 * pointers run in parallel: one index picks the member name, the array position and the target.
 */
#include <algorithm>
#include <array>

#include "installer/launch/game_credentials.hpp"
#include "support/json.hpp"

// The reader of the Core API's credentials answer, apart from the request so that it can be fuzzed alone.
namespace installer {
namespace {
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Allowed>
bool all_of(std::string_view text, Allowed allowed) {
  return std::all_of(text.begin(), text.end(), allowed);
}

// Member names in field order; the array form uses the same order.
constexpr std::array<std::string_view, 5> keys = {"uuid", "name", "accessToken", "xuid", "clientId"};

// The order must match `keys`, or values land in the wrong fields without an error. The pointers
// are valid only while `c` stays in place.
std::array<std::string*, 5> fields(GameCredentials& c) {
  return {&c.uuid, &c.name, &c.access_token, &c.xuid, &c.client_id};
}

}  // namespace

std::optional<GameCredentials> read_game_credentials(std::string_view body) {
  auto document = support::parse_json(body);  // refuses duplicate keys and trailing text
  if (!document) return std::nullopt;
  GameCredentials credentials;
  auto targets = fields(credentials);
  if (document->is_array()) {
    // The exact size keeps every index below in range and refuses a longer array too.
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

// An empty xuid passes, since it has no lower bound and all_of holds for empty text; the other
// fields cannot be empty. For client_id only the length and the characters count, not where the
// dashes stand. The answer is one of the constant key names, never the value itself.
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

}  // namespace installer
