/*
 * Exercises the task runtime: blocking bodies that answer through a callback, plain tasks that
 * receive their number, and shutdown. A helper turns the callback into a future, so a test can
 * wait for an outcome with a time limit. Several tests use a single worker, which makes numbering
 * and survival after an exception easy to observe.
 */
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/tasks.hpp"

using namespace std::chrono_literals;

namespace {
// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Without a match,
// stoull gets an empty string and throws.
std::uint64_t number_in(const std::string& text) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(text, match, std::regex("task ([0-9]+) "))) << text;
  return std::stoull(match[1].str());
}

std::future<lib::BlockingOutcome> run_blocking(lib::TaskRuntime& runtime, std::function<support::Result<std::string>()> body) {
  // A promise can only be moved, so a shared pointer keeps the callback copyable and the promise
  // alive after this function returns. The callback may run only once, since a second set_value
  // would throw.
  auto promise = std::make_shared<std::promise<lib::BlockingOutcome>>();
  auto future = promise->get_future();
  runtime.spawn_blocking(std::move(body), [promise](lib::BlockingOutcome outcome) { promise->set_value(std::move(outcome)); });
  return future;
}

TEST(TaskRuntime, BlockingBodyAnswersOnItsOwnThread) {
  lib::TaskRuntime runtime(2);
  std::thread::id body_thread;
  auto outcome = run_blocking(runtime, [&]() -> support::Result<std::string> {
    body_thread = std::this_thread::get_id();
    return "42";
  });
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  // Taking the outcome from the future also orders the threads, so body_thread can be read
  // afterwards without a lock.
  auto result = outcome.get();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->value(), "42");
  EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST(TaskRuntime, TaskNumbersGrowAcrossBothKinds) {
  lib::TaskRuntime runtime(1);
  std::promise<std::uint64_t> first;
  runtime.spawn([&](std::uint64_t id) { first.set_value(id); });
  EXPECT_EQ(first.get_future().get(), 1u);
  // The plain task took number 1, so this body gets 2 and the next one 3: both kinds draw from one
  // counter, and a throwing body uses up its number.
  auto panicked = run_blocking(runtime, []() -> support::Result<std::string> { throw std::runtime_error("x"); });
  EXPECT_EQ(panicked.get().error(), "task 2 panicked with message \"x\"");
  auto again = run_blocking(runtime, []() -> support::Result<std::string> { throw std::runtime_error("y"); });
  EXPECT_EQ(number_in(again.get().error()), 3u);
}

TEST(TaskRuntime, AfterShutdownBlockingBodiesAreCancelledAndTasksDropped) {
  lib::TaskRuntime runtime(1);
  runtime.shutdown();
  bool ran = false;
  auto outcome = run_blocking(runtime, [&]() -> support::Result<std::string> {
    ran = true;
    return "x";
  });
  // A zero wait means the callback must already have run when spawn_blocking returned.
  ASSERT_EQ(outcome.wait_for(0s), std::future_status::ready);
  EXPECT_TRUE(std::regex_match(outcome.get().error(), std::regex("task [0-9]+ was cancelled")));
  runtime.spawn([&](std::uint64_t) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(TaskRuntime, ThrowingTaskDoesNotStopItsWorker) {
  lib::TaskRuntime runtime(1);
  // An exception leaving a thread would end the whole process, so the worker has to catch it
  // before it can take the second task.
  runtime.spawn([](std::uint64_t) { throw std::runtime_error("lost"); });
  std::promise<void> second;
  runtime.spawn([&](std::uint64_t) { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TaskRuntime, ShutdownWaitsForRunningBlockingBodies) {
  lib::TaskRuntime runtime(1);
  std::promise<void> started;
  std::atomic<bool> finished = false;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto outcome = run_blocking(runtime, [&, released]() -> support::Result<std::string> {
    started.set_value();
    released.wait();
    finished = true;
    return "done";
  });
  // Shutdown must not begin until the body is running, or the body could be cancelled instead of
  // waited for.
  started.get_future().wait();
  // Shutdown blocks this thread, so the release has to come from another one.
  std::thread releaser([&] { release.set_value(); });
  runtime.shutdown(10s);
  EXPECT_TRUE(finished.load());
  releaser.join();
  EXPECT_EQ(outcome.get()->value(), "done");
}

TEST(PanicText, EscapesTheMessage) {
  auto text = [](auto thrown) { return lib::panic_text(7, std::make_exception_ptr(thrown)); };
  EXPECT_EQ(text(std::runtime_error("a\"b\\c\nd\te\x01")), R"(task 7 panicked with message "a\"b\\c\nd\te\u{1}")");
  EXPECT_EQ(text(std::string("plain")), R"(task 7 panicked with message "plain")");
  EXPECT_EQ(text(3.5), "task 7 panicked");
  EXPECT_EQ(lib::cancelled_text(9), "task 9 was cancelled");
}
}  // namespace
