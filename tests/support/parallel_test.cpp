#include "support/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
// Whatever the thread count, the outcome is the sequential pass's: the lowest failing index.
TEST(ParallelFor, ReportsTheLowestFailingIndex) {
  for (std::size_t threads : {1u, 2u, 16u}) {
    std::atomic<std::size_t> runs{0};
    auto status = support::parallel_for(500, threads, [&](std::size_t i) -> support::Status {
      ++runs;
      if (i == 311 || i == 97 || i == 480) return support::fail("bad " + std::to_string(i));
      return {};
    });
    ASSERT_FALSE(status.has_value()) << threads;
    EXPECT_EQ(status.error(), "bad 97") << threads;
    // Alone, the pass stops at the failure.
    if (threads == 1) {
      EXPECT_EQ(runs.load(), 98u);
    }
  }
}

TEST(ParallelFor, RunsEveryIndexOnceWhenAllPass) {
  std::vector<std::atomic<int>> seen(300);
  EXPECT_TRUE(support::parallel_for(seen.size(), 8, [&](std::size_t i) -> support::Status {
                ++seen[i];
                return {};
              }).has_value());
  for (const auto& count : seen) EXPECT_EQ(count.load(), 1);
  EXPECT_TRUE(support::parallel_for(0, 8, [](std::size_t) -> support::Status { throw std::logic_error("run"); })
                  .has_value());
}

// Started in another order (here backwards, so the highest failing index is met first), the outcome is still the
// sequential pass's, and an index below a known failure is still run.
TEST(ParallelFor, AStartOrderKeepsTheSequentialOutcome) {
  std::vector<std::size_t> backwards(400);
  for (std::size_t at = 0; at < backwards.size(); ++at) backwards[at] = backwards.size() - 1 - at;
  for (std::size_t threads : {1u, 3u, 16u}) {
    std::vector<std::atomic<int>> seen(backwards.size());
    auto status = support::parallel_for(backwards, threads, [&](std::size_t i) -> support::Status {
      ++seen[i];
      if (i == 350 || i == 12) return support::fail("bad " + std::to_string(i));
      return {};
    });
    ASSERT_FALSE(status.has_value()) << threads;
    EXPECT_EQ(status.error(), "bad 12") << threads;
    for (std::size_t i = 0; i <= 12; ++i) EXPECT_EQ(seen[i].load(), 1) << i << " with " << threads;
  }
}

TEST(ParallelFor, RethrowsWhatATaskThrows) {
  EXPECT_THROW((void)support::parallel_for(64, 4,
                                           [](std::size_t i) -> support::Status {
                                             if (i == 5) throw std::runtime_error("boom");
                                             return {};
                                           }),
               std::runtime_error);
}
}  // namespace
