#pragma once
// A parallel loop whose outcome is the one of a sequential pass.
#include <cstddef>
#include <functional>
#include <span>

#include "support/result.hpp"

namespace support {
// Runs `task` over the indices 0..count-1 on up to `threads` threads (the calling one included) and returns the
// failure of the lowest failing index, which is the failure a sequential pass would have met first. Indices past
// a known failure are not run. A task that throws has its exception rethrown here once every thread has ended;
// threads that cannot be started leave their share to the others.
Status parallel_for(std::size_t count, std::size_t threads, const std::function<Status(std::size_t)>& task);
// The same, starting the indices in the order `order` gives (a permutation of 0..count-1), e.g. the longest tasks
// first so that no long one is left alone at the end. The outcome is still the one of a sequential pass.
Status parallel_for(std::span<const std::size_t> order, std::size_t threads,
                    const std::function<Status(std::size_t)>& task);
}  // namespace support
