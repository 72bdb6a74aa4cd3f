/*
 * Tests the replaceable clock behind epoch_millis and since_epoch: truncation, times before 1970,
 * and the return to real time once the override ends. Each override lasts as long as its guard
 * object.
 */
#include "support/clock.hpp"
#include "world/seams.hpp"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono;

TEST(ClockSeam, MillisecondsTruncateTheSubMillisecondPart) {
  // Rounding would give 1'700'000'001'000 here. The cast is needed where the system clock ticks
  // more coarsely than nanoseconds.
  auto clock = test::scoped_clock(system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(1'700'000'000) + nanoseconds(999'999'999))));
  EXPECT_EQ(support::epoch_millis().value(), 1'700'000'000'999u);
}

TEST(ClockSeam, BeforeTheEpochIsTheClockError) {
  auto clock = test::scoped_clock(system_clock::time_point(-milliseconds(1)));
  EXPECT_EQ(support::epoch_millis().error(), "second time provided was later than self");
  EXPECT_EQ(support::since_epoch().error(), "second time provided was later than self");
}

TEST(ClockSeam, RestoredClockReadsTheSystemClockAgain) {
  {
    auto clock = test::scoped_clock(system_clock::time_point(seconds(5)));
    EXPECT_EQ(support::epoch_millis().value(), 5'000u);
  }
  auto system = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Signed, so that the difference may be negative.
  auto read = static_cast<std::int64_t>(support::epoch_millis().value());
  EXPECT_LE(std::abs(read - system), 5'000);
}
}  // namespace
