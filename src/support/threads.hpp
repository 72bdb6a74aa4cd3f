#pragma once
// How the hub starts threads: a group whose threads all end before it does, and threads left to run on their own.
// Every thread started here catches whatever its work throws, so nothing ends the process from a thread.
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "support/result.hpp"

namespace support {
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { join(); }

  // Starts one thread running `work`; false when the system starts no more threads.
  bool start(std::move_only_function<void()> work);
  // Starts up to `count` threads, each running `work(i)` with its own i from 0; how many started.
  std::size_t start(std::size_t count, const std::function<void(std::size_t)>& work);
  std::size_t size() const { return threads_.size(); }
  // Waits for every thread started so far.
  void join();

 private:
  std::vector<std::jthread> threads_;
};

// Starts a thread that nothing waits for; the I/O error when the system starts no thread.
Status start_detached(std::move_only_function<void()> work);
}  // namespace support
