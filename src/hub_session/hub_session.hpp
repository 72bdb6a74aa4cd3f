#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivel/build_settings.hpp"
#include "platform/secret_store.hpp"
#include "support/result.hpp"

// The hub token kept across runs in the system credential store.
namespace hub_session {
inline constexpr std::string_view invalid_session = "Invalid Hub session.";
inline constexpr std::string_view store_unavailable = "The system credential store is unavailable.";

// Exactly 64 bytes, each one of "0"-"9" and "a"-"f".
bool valid_token(std::string_view token);

// "{identifier}.release.session".
std::string service_name(std::string_view identifier = build_settings::identifier);

// Where the entry lives: the store, and the account (the Core API origin setting exactly as built in).
struct Location {
  platform::SecretStore* store;
  std::string account;
};
// The system store under this build's account.
Location default_location();

// Opens the credential entry; "The system credential store is unavailable." when the store refuses.
support::Result<std::unique_ptr<platform::SecretEntry>> entry(const Location& where);
// Deletes the entry's item; a missing item is success.
support::Status delete_item(platform::SecretEntry& opened);

// The stored token, or none when nothing valid is stored (an invalid stored value is left in place).
support::Result<std::optional<std::string>> load_hub_session(const Location& where);
// Stores a valid token, or deletes the stored one when `token` is empty.
support::Status save_hub_session(const Location& where, const std::optional<std::string>& token);
// Deletes the stored token only when it equals `token`.
support::Status forget_hub_session(const Location& where, const std::string& token);
}  // namespace hub_session
