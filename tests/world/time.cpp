/*
 * Waits on the steady clock, so a wall clock held still by FixedClock does not stop a timeout.
 */
#include "world/time.hpp"

#include <thread>


namespace test {
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once, even with a limit of
  // zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

FixedClock::FixedClock(std::uint64_t unix_ms)
    : clock_(scoped_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(unix_ms)))) {}
}  // namespace test
