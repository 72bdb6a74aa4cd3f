#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include <httplib.h>

#include "support/process.hpp"
#include "world/keyring_session.hpp"

namespace test {
// The development Core API with its seed data on the port the real page was built for, and a private keyring
// in its own session bus holding a valid hub token for it: what the real page needs to open the signed-in view.
class SignedInWorld {
 public:
  SignedInWorld(const std::filesystem::path& temp, const std::string& port);

  // True when something else holds the port.
  bool port_taken() const { return !api_; }
  const std::string& port() const { return port_; }
  const std::string& failure() const { return failure_; }
  const std::string& bus_address() const { return keyring_.bus_address(); }
  const std::string& hub_token() const { return hub_token_; }

  // True once the page asked for `path` with the stored token.
  bool requested(const std::string& path);
  bool signed_in();

 private:
  std::string port_;
  httplib::Client core_;
  KeyringSession keyring_;
  std::optional<support::OwnedChild> api_;
  std::string hub_token_;
  std::string failure_;
};
}  // namespace test
