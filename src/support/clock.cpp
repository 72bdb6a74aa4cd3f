/*
 * Reads the wall clock as time since the Unix epoch, with a fixed instant taking its place while a
 * test has set one. Both readings pass through since_epoch(), so the fixed instant and the refusal
 * of negative times apply to milliseconds too.
 */
#include "support/clock.hpp"

#include <atomic>

#include "support/err.hpp"
#include "support/result.hpp"

namespace support {
namespace {
// The fixed instant in nanoseconds since the epoch; `fixed` tells whether one is set.
std::atomic<bool> fixed{false};
std::atomic<std::int64_t> fixed_nanos{0};
}  // namespace

Result<std::chrono::nanoseconds> since_epoch() {
  std::chrono::nanoseconds now =
      fixed.load() ? std::chrono::nanoseconds(fixed_nanos.load())
                   : std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  if (now.count() < 0) return fail(err::clock());
  return now;
}

Result<std::uint64_t> epoch_millis() {
  auto now = TRY(since_epoch());
  // The cast to unsigned loses nothing because since_epoch() has refused negative counts;
  // 1'999'999 ns gives 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace testing {
std::optional<std::chrono::system_clock::time_point> set_clock(std::optional<std::chrono::system_clock::time_point> now) {
  std::optional<std::chrono::system_clock::time_point> previous;
  if (fixed.load()) {
    previous = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(fixed_nanos.load())));
  }
  // Stored before the flag is raised, so that a reader that sees the flag also finds the new
  // instant.
  if (now) fixed_nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now->time_since_epoch()).count();
  fixed = now.has_value();
  return previous;
}
}  // namespace testing
}  // namespace support
