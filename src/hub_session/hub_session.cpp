#include "hub_session/hub_session.hpp"

#include <algorithm>
#include <mutex>

#include "support/result.hpp"

namespace hub_session {
namespace {
std::unexpected<std::string> unavailable() { return support::fail(std::string(store_unavailable)); }

// One lock around every entry operation of this process: a save cannot land between the read and the
// delete of a forget, so a forget never deletes a token it did not compare.
std::mutex& entry_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

bool valid_token(std::string_view token) {
  return token.size() == 64 &&
         std::ranges::all_of(token, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string service_name(std::string_view identifier) { return std::string(identifier) + ".release.session"; }

Location default_location() {
  return Location{&platform::system_secret_store(), std::string(build_settings::core_api_origin)};
}

// Neither this nor delete_item takes the lock; the three functions below hold it around both. The
// mutex is not recursive, so it must not be locked again here.
support::Result<std::unique_ptr<platform::SecretEntry>> entry(const Location& where) {
  auto opened = where.store->open(service_name(), where.account);
  if (!opened) return unavailable();
  return std::move(*opened);
}

support::Status delete_item(platform::SecretEntry& opened) {
  auto removed = opened.remove();
  if (!removed && removed.error() != platform::SecretError::missing) return unavailable();
  return {};
}

support::Result<std::optional<std::string>> load_hub_session(const Location& where) {
  std::lock_guard guard(entry_mutex());
  auto opened = TRY(entry(where));
  auto secret = opened->read();
  if (!secret) {
    if (secret.error() == platform::SecretError::missing) return std::nullopt;
    return unavailable();
  }
  if (!valid_token(*secret)) return std::nullopt;
  return std::move(*secret);
}

support::Status save_hub_session(const Location& where, const std::optional<std::string>& token) {
  if (token && !valid_token(*token)) return support::fail(std::string(invalid_session));
  std::lock_guard guard(entry_mutex());
  auto opened = TRY(entry(where));
  if (!token) return delete_item(*opened);
  if (!opened->write(*token)) return unavailable();
  return {};
}

support::Status forget_hub_session(const Location& where, const std::string& token) {
  if (!valid_token(token)) return support::fail(std::string(invalid_session));
  std::lock_guard guard(entry_mutex());
  auto opened = TRY(entry(where));
  auto stored = opened->read();
  if (!stored) {
    if (stored.error() == platform::SecretError::missing) return {};
    return unavailable();
  }
  if (*stored != token) return {};
  return delete_item(*opened);
}
}  // namespace hub_session
