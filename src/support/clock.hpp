#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "support/result.hpp"

namespace support {
// Wall-clock time since the Unix epoch; a clock before the epoch fails with the clock error's text.
Result<std::chrono::nanoseconds> since_epoch();
// Whole milliseconds since the Unix epoch (the sub-millisecond part truncated).
Result<std::uint64_t> epoch_millis();

namespace testing {
// Test seam: the wall clock reads this instant until reset with nullopt; answers the instant it replaced. Never set
// by the shipped program.
std::optional<std::chrono::system_clock::time_point> set_clock(std::optional<std::chrono::system_clock::time_point> now);
}  // namespace testing
}  // namespace support
