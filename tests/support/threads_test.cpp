/*
 * Checks that grouped threads are joined, that detached ones run unattended, and that an exception
 * stays inside the thread that threw it. Results come back through atomics, a mutex-guarded set or
 * futures. The shared locals are declared before the group that uses them, so they outlive its
 * threads.
 */
#include "support/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace {
using namespace std::chrono_literals;

TEST(ThreadGroup, EveryThreadHasEndedWhenTheGroupEnds) {
  std::atomic<int> finished{0};
  {
    support::ThreadGroup group;
    EXPECT_EQ(group.start(8, [&](std::size_t) {
      // The pause makes it likely that threads are still running when the block ends; without a
      // join the count would fall short of 8.
      std::this_thread::sleep_for(20ms);
      ++finished;
    }), 8u);
    EXPECT_EQ(group.size(), 8u);
  }
  EXPECT_EQ(finished.load(), 8);
}

TEST(ThreadGroup, GivesEachThreadItsOwnIndexAndJoinsOnRequest) {
  std::mutex mutex;
  // A multiset keeps duplicates, so an index given out twice would show.
  std::multiset<std::size_t> seen;
  support::ThreadGroup group;
  group.start(5, [&](std::size_t i) {
    std::lock_guard lock(mutex);
    seen.insert(i);
  });
  group.join();
  EXPECT_EQ(seen, (std::multiset<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(group.size(), 0u);
}

TEST(ThreadGroup, WhatAThreadThrowsEndsOnlyThatThread) {
  std::atomic<int> after{0};
  {
    support::ThreadGroup group;
    group.start([] { throw std::runtime_error("lost"); });
    // 7 is no std::exception, so the group needs a catch-all; an exception escaping a std::thread
    // would terminate the process.
    group.start([] { throw 7; });
    group.start([&] { ++after; });
  }
  EXPECT_EQ(after.load(), 1);
}

TEST(StartDetached, RunsMoveOnlyWorkThatNothingWaitsFor) {
  std::promise<int> done;
  auto answer = done.get_future();
  auto owned = std::make_unique<int>(42);
  // The unique_ptr and the promise make this closure move-only, which std::function could not
  // hold.
  ASSERT_TRUE(support::start_detached([owned = std::move(owned), done = std::move(done)]() mutable {
    done.set_value(*owned);
  }));
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), 42);
  // A throwing detached thread ends without taking the process with it.
  std::promise<void> thrown;
  auto ended = thrown.get_future();
  ASSERT_TRUE(support::start_detached([thrown = std::move(thrown)]() mutable {
    struct Signal {
      std::promise<void>& p;
      // Runs while the exception unwinds, so the future becomes ready although the work never
      // returns normally.
      ~Signal() { p.set_value(); }
    } signal{thrown};
    throw std::runtime_error("lost");
  }));
  EXPECT_EQ(ended.wait_for(5s), std::future_status::ready);
}
}  // namespace
