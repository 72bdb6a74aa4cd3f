#pragma once
#include <optional>
#include <string>

#include "support/process.hpp"

namespace test {
// A private session bus, on which a single-instance application would find its first instance. The daemon is
// ended with SIGTERM with its owner.
class SessionBus {
 public:
  SessionBus();
  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  std::optional<support::OwnedChild> daemon_;
  std::string address_;
};
}  // namespace test
