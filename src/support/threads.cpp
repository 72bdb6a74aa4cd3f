#include "support/threads.hpp"

#include <system_error>
#include <utility>

#include "support/err.hpp"

namespace support {
namespace {
// The outermost guard of every thread: what the work did not catch itself ends only its own thread.
std::move_only_function<void()> guarded(std::move_only_function<void()> work) {
  return [work = std::move(work)]() mutable {
    try {
      work();
    } catch (...) {
    }
  };
}
}  // namespace

bool ThreadGroup::start(std::move_only_function<void()> work) {
  try {
    threads_.emplace_back(guarded(std::move(work)));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::size_t ThreadGroup::start(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::size_t started = 0;
  while (started < count && start([work, i = started] { work(i); })) ++started;
  return started;
}

void ThreadGroup::join() {
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

Status start_detached(std::move_only_function<void()> work) {
  try {
    std::thread(guarded(std::move(work))).detach();
    return {};
  } catch (const std::system_error& failure) {
    return fail(err::io(failure.code()));
  }
}
}  // namespace support
