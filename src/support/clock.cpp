#include "support/clock.hpp"

#include <atomic>

#include "support/err.hpp"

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
  auto now = since_epoch();
  if (!now) return std::unexpected(now.error());
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*now).count());
}

namespace testing {
void set_clock(std::optional<std::chrono::system_clock::time_point> now) {
  if (now) fixed_nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now->time_since_epoch()).count();
  fixed = now.has_value();
}
}  // namespace testing
}  // namespace support
