#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace lib {
// The outcome of a blocking body: its answer, or the worker failure text when it delivered none.
using BlockingOutcome = std::expected<support::Result<std::string>, std::string>;

// "task {id} panicked with message {"…"}" for a body that threw `failure`, "task {id} panicked" when the
// exception carries no message.
std::string panic_text(std::uint64_t id, std::exception_ptr failure);
// "task {id} was cancelled".
std::string cancelled_text(std::uint64_t id);

// The task runtime of the commands: a few asynchronous workers for tasks, and a thread of its own for every
// blocking body. Task numbers start at 1 and count both kinds.
class TaskRuntime {
 public:
  explicit TaskRuntime(std::size_t workers);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues a task for an asynchronous worker; the task receives its number. Whatever it throws is caught.
  // After shutdown nothing runs.
  void spawn(std::function<void(std::uint64_t id)> task);

  // Runs `body` on a new thread, then `done` on that thread with the body's answer or the failure text;
  // a body that cannot start (no thread, or the runtime shutting down) gets the cancelled text, on the caller.
  void spawn_blocking(std::function<support::Result<std::string>()> body, std::function<void(BlockingOutcome)> done);

  // Stops taking tasks, drops queued ones, waits for running workers, and waits up to `blocking_grace` for running
  // blocking bodies (which are never interrupted).
  void shutdown(std::chrono::milliseconds blocking_grace = std::chrono::milliseconds(5000));

 private:
  void work();
  std::uint64_t next_id();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable blocking_done_;
  std::deque<std::pair<std::uint64_t, std::function<void(std::uint64_t)>>> queue_;
  std::vector<std::thread> workers_;
  std::size_t blocking_running_ = 0;
  std::uint64_t last_id_ = 0;
  bool stopping_ = false;
};

// The process's task runtime, created on first use and kept to the end of the process.
TaskRuntime& tasks();
}  // namespace lib
