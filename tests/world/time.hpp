#pragma once
// Time in tests: polling for a condition, and a wall clock held still.
#include <chrono>
#include <cstdint>
#include <functional>

#include "world/seams.hpp"

namespace test {
// Polls `done` every `every` until it holds or `limit` passes; answers whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds every = std::chrono::milliseconds(20));

// For its lifetime the hub's wall clock reads `unix_ms` milliseconds since the epoch; puts back the clock it
// replaced at the end.
class FixedClock {
 public:
  explicit FixedClock(std::uint64_t unix_ms);

 private:
  Restore clock_;
};
}  // namespace test
