/*
 * Pins down when a mutex that owns its value becomes poisoned. A guard destroyed while an
 * exception unwinds its scope poisons the mutex for good, and later lock() calls give no guard. A
 * normal release, or the death of a guard already moved from, leaves it usable.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/poison_mutex.hpp"

namespace {
TEST(PoisonMutex, HolderLeavingByExceptionPoisonsForGood) {
  support::PoisonMutex<int> value(1);
  try {
    auto guard = value.lock();
    **guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock().has_value());
}

TEST(PoisonMutex, NormalReleaseAndMovedGuardsDoNotPoison) {
  support::PoisonMutex<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard);
    **guard = 5;
  }
  try {
    auto first = value.lock();
    // The moved-from guard dies during unwinding too; only the holder may count.
    auto moved = std::move(*first);
    *moved = 6;
  } catch (...) {
  }
  try {
    std::optional<support::PoisonMutex<int>::Guard> outer;
    try {
      auto inner = value.lock();
      // The hold passes to outer, which lives outside this try. The throw unwinds the emptied
      // inner alone, and outer dies later with no exception in flight.
      outer.emplace(std::move(*inner));
      throw std::runtime_error("after the hand-over");
    } catch (const std::runtime_error&) {
    }
  } catch (...) {
  }
  EXPECT_FALSE(value.poisoned()) << "the moved-from guard died by the exception, the holder did not";
  auto guard = value.lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, 6);
}

TEST(PoisonMutex, GuardExcludesOtherThreads) {
  support::PoisonMutex<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++**counter.lock();
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 10000 increments; an increment lost to a race would leave less than 80000.
  EXPECT_EQ(**counter.lock(), 80000);
}
}  // namespace
