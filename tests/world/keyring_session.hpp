#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "world/session_bus.hpp"

namespace test {
// A private session bus with an unlocked keyring of its own, as scripts/run makes one where no Secret Service
// answers.
class KeyringSession {
 public:
  explicit KeyringSession(const std::filesystem::path& temp);

  const std::string& failure() const { return failure_; }
  const std::string& bus_address() const { return bus_.address(); }

  // Runs a shell script with the keyring's environment; true when it succeeded.
  bool shell_run(const std::string& script);

 private:
  SessionBus bus_;
  std::vector<std::string> keyring_env_;
  std::string failure_;
};
}  // namespace test
