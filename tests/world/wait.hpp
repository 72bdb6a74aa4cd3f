#pragma once
#include <chrono>
#include <functional>

namespace test {
// Polls `done` until it holds or `limit` passes; answers whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
}  // namespace test
