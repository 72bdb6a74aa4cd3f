// The Core API's game credentials answer: whatever the bytes, the reader either refuses them or returns a record
// whose re-written object form reads back to the same record; an accepted record's fields keep to their table.
#include <algorithm>

#include "fuzz_check.hpp"
#include "installer/launch/game_credentials.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto credentials = installer::read_game_credentials(fuzz_text(data, size));
  if (!credentials) return 0;
  const support::Json object{{"uuid", credentials->uuid},
                             {"name", credentials->name},
                             {"accessToken", credentials->access_token},
                             {"xuid", credentials->xuid},
                             {"clientId", credentials->client_id}};
  auto again = installer::read_game_credentials(object.dump());
  FUZZ_CHECK(again && again->uuid == credentials->uuid && again->name == credentials->name &&
             again->access_token == credentials->access_token && again->xuid == credentials->xuid &&
             again->client_id == credentials->client_id);
  if (!installer::invalid_credentials_field(*credentials)) {
    const std::string& token = credentials->access_token;
    FUZZ_CHECK(token.size() >= 16 && token.size() <= 8192);
    FUZZ_CHECK(std::none_of(token.begin(), token.end(), [](char c) { return c == '"' || c == '\\' || c < 0x21; }));
    FUZZ_CHECK(credentials->uuid.size() == 32 && credentials->client_id.size() == 36 && credentials->xuid.size() <= 20);
  }
  return 0;
}
