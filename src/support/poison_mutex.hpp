#pragma once
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace support {
// A mutex around a value that counts as poisoned for good once a holder leaves by an exception.
template <typename T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(PoisonMutex& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    // A moved-from guard holds nothing and poisons nothing.
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    PoisonMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  // Empty when poisoned (checked after the mutex is taken).
  std::optional<Guard> lock() {
    Guard guard(*this);
    if (poisoned_.load()) return std::nullopt;
    return guard;
  }
  bool poisoned() const { return poisoned_.load(); }
  // For tests and for holders that detect a broken invariant themselves.
  void poison() { poisoned_.store(true); }
  // Test seam: sets or clears the mark and answers what it was. The shipped program never clears it.
  bool testing_set_poisoned(bool poisoned) { return poisoned_.exchange(poisoned); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};
}  // namespace support
