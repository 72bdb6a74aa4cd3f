/*
 * Workers draw positions from one shared atomic counter, run the task for the index found there,
 * and lower `failed_at` to the smallest failing index, from which on no new index is started. Each
 * worker writes just its own message and exception slot, so these need no lock and are read after
 * the join. A caught exception is rethrown ahead of any returned failure.
 */
#include "support/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "support/threads.hpp"

namespace support {
namespace {
Status run(std::size_t count, const std::size_t* order, std::size_t threads,
           const std::function<Status(std::size_t)>& task) {
  // Also keeps `min(threads, count) - 1` below from wrapping around.
  if (count == 0) return {};
  threads = std::max<std::size_t>(threads, 1);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> failed_at{count};
  std::vector<std::string> messages(threads);
  std::vector<std::size_t> message_index(threads, count);
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](std::size_t worker) {
    try {
      for (std::size_t at = next++; at < count; at = next++) {
        const std::size_t i = order ? order[at] : at;
        // A sequential pass would not get this far.
        if (i >= failed_at.load()) {
          // With order {2, 0, 1}, a failure at 2 must still let 0 and 1 run; without an order the
          // indices only rise, so the worker can stop.
          if (order) continue;
          break;
        }
        auto status = task(i);
        if (status) continue;
        if (i < message_index[worker]) {
          message_index[worker] = i;
          messages[worker] = std::move(status.error());
        }
        for (std::size_t seen = failed_at.load(); i < seen && !failed_at.compare_exchange_weak(seen, i);) {
        }
      }
    } catch (...) {
      errors[worker] = std::current_exception();
      // No index is below 0, so a worker that sees this starts no further task.
      failed_at.store(0);
    }
  };
  // Threads that cannot be started leave their share to the others.
  ThreadGroup pool;
  pool.start(std::min(threads, count) - 1, [&](std::size_t w) { work(w + 1); });
  work(0);
  pool.join();
  for (auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  const auto first = std::ranges::min_element(message_index);
  if (*first == count) return {};
  return fail(messages[first - message_index.begin()]);
}
}  // namespace

Status parallel_for(std::size_t count, std::size_t threads, const std::function<Status(std::size_t)>& task) {
  return run(count, nullptr, threads, task);
}

Status parallel_for(std::span<const std::size_t> order, std::size_t threads,
                    const std::function<Status(std::size_t)>& task) {
  return run(order.size(), order.data(), threads, task);
}
}  // namespace support
