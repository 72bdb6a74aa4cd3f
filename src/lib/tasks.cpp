/*
 * Runs queued tasks on a fixed set of worker threads and gives each blocking body a detached
 * thread. Both kinds draw their number from one counter, and one mutex guards the queue, the
 * counter, the stop flag and the count of running bodies. Workers sleep on wake_ until there is
 * work or a stop. A shutdown sets the flag, joins the workers and then waits on blocking_done_ for
 * the count to reach zero.
 */
#include "lib/tasks.hpp"

#include <cstdio>
#include <memory>

#include "support/threads.hpp"

namespace lib {
namespace {
// A message in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& message) {
  std::string text = "\"";
  for (char c : message) {
    // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass the < 0x20 test;
    // as an unsigned value it is copied unchanged.
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          text += escape;
        } else {
          text += c;
        }
    }
  }
  return text + "\"";
}
}  // namespace

std::string panic_text(std::uint64_t id, std::exception_ptr failure) {
  std::string prefix = "task " + std::to_string(id) + " panicked";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& ex) {
    return prefix + " with message " + quoted(ex.what());
  } catch (const std::string& message) {
    return prefix + " with message " + quoted(message);
  } catch (const char* message) {
    return prefix + " with message " + quoted(message);
  } catch (...) {
  }
  return prefix;
}

std::string cancelled_text(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

TaskRuntime::TaskRuntime(std::size_t workers) {
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

TaskRuntime::~TaskRuntime() {
  shutdown(std::chrono::milliseconds(0));
  // Running blocking threads still report to this object.
  std::unique_lock lock(mutex_);
  blocking_done_.wait(lock, [this] { return blocking_running_ == 0; });
}

// Needs mutex_ held by the caller, as the counter has no lock of its own.
std::uint64_t TaskRuntime::next_id() { return ++last_id_; }

void TaskRuntime::spawn(std::function<void(std::uint64_t)> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.emplace_back(next_id(), std::move(task));
  }
  wake_.notify_one();
}

void TaskRuntime::work() {
  while (true) {
    std::pair<std::uint64_t, std::function<void(std::uint64_t)>> item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      // The lock is released by now, so a task may itself call spawn and other workers can take
      // items meanwhile.
      item.second(item.first);
    } catch (...) {
      std::fputs((panic_text(item.first, std::current_exception()) + "\n").c_str(), stderr);
    }
  }
}

void TaskRuntime::spawn_blocking(std::function<support::Result<std::string>()> body,
                                 std::function<void(BlockingOutcome)> done) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_id();
    // Counted before the thread exists and under the lock that reads stopping_, so a later
    // shutdown already waits for this body.
    if (!stopping_) ++blocking_running_;
    else {
      done(std::unexpected(cancelled_text(id)));
      return;
    }
  }
  auto finish = [this] {
    std::lock_guard lock(mutex_);
    --blocking_running_;
    // Notifying under the lock keeps a waiting destructor from going on, and destroying the
    // condition variable, before this call is done.
    blocking_done_.notify_all();
  };
  // Shared because the callback is needed in two places: on the new thread, or on the caller when
  // that thread does not start.
  auto shared_done = std::make_shared<std::function<void(BlockingOutcome)>>(std::move(done));
  auto started = support::start_detached([id, body = std::move(body), shared_done, finish] {
    BlockingOutcome outcome;
    try {
      outcome = body();
    } catch (...) {
      outcome = std::unexpected(panic_text(id, std::current_exception()));
    }
    try {
      (*shared_done)(std::move(outcome));
    } catch (...) {
      // A throwing callback ends here, so finish still runs and the count still drops.
      std::fputs((panic_text(id, std::current_exception()) + "\n").c_str(), stderr);
    }
    finish();
  });
  if (!started) {
    finish();
    (*shared_done)(std::unexpected(cancelled_text(id)));
  }
}

void TaskRuntime::shutdown(std::chrono::milliseconds blocking_grace) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    // A task that calls shutdown runs on a worker, and a thread cannot join itself. Workers joined
    // by an earlier shutdown are no longer joinable.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  }
  std::unique_lock lock(mutex_);
  blocking_done_.wait_for(lock, blocking_grace, [this] { return blocking_running_ == 0; });
}

TaskRuntime& tasks() {
  // Kept alive to the end: detached blocking threads may still report to it while the process exits.
  static TaskRuntime* runtime = new TaskRuntime(4);
  return *runtime;
}
}  // namespace lib
