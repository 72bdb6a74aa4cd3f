#pragma once
#include <atomic>
#include <string_view>

#include "support/result.hpp"

namespace installer {
// One install, check, probe, game, test session or self-update at a time in this process.
extern std::atomic<bool> ACTIVE;

// The taken busy flag, released when the guard goes (by any way out) unless handed over.
class BusyGuard {
 public:
  // Compare-exchange false → true; fails at once with `busy_message` when the flag is already taken.
  static support::Result<BusyGuard> take(std::string_view busy_message);

  BusyGuard(BusyGuard&& other) noexcept : owned_(other.owned_) { other.owned_ = false; }
  BusyGuard& operator=(BusyGuard&& other) noexcept;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard() { release(); }

  // Releases now (idempotent).
  void release();
  // Hands the taken flag to another owner (the session slot), which later calls release_busy().
  void release_ownership() { owned_ = false; }
  bool owned() const { return owned_; }

 private:
  BusyGuard() : owned_(true) {}
  bool owned_;
};

// The release of a flag whose guard was handed over.
inline void release_busy() { ACTIVE.store(false); }
}  // namespace installer
