#pragma once
#include <mutex>
#include <optional>
#include <utility>

namespace support {
// A value that test code may put in place of a built-in one, read from any thread. Only test seams hold one, and
// the shipped program never sets it.
template <typename T>
class TestOverride {
 public:
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  T value_or(T built_in) const {
    std::lock_guard lock(mutex_);
    return value_ ? *value_ : std::move(built_in);
  }
  // Puts `value` in place and answers what it replaced, so that a test can put that back.
  std::optional<T> set(std::optional<T> value) {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};
}  // namespace support
