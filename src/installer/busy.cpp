/*
 * Claims and frees one process-wide flag; whichever guard has owned_ set must clear it.
 */
#include "installer/busy.hpp"

namespace installer {
std::atomic<bool> ACTIVE{false};

support::Result<BusyGuard> BusyGuard::take(std::string_view busy_message) {
  bool expected = false;
  if (!ACTIVE.compare_exchange_strong(expected, true)) return support::fail(std::string(busy_message));
  return BusyGuard();
}

BusyGuard& BusyGuard::operator=(BusyGuard&& other) noexcept {
  if (this != &other) {
    release();
    owned_ = other.owned_;
    other.owned_ = false;
  }
  return *this;
}

void BusyGuard::release() {
  // Without this test, a repeated call could clear a flag that another guard has since taken.
  if (owned_) {
    owned_ = false;
    ACTIVE.store(false);
  }
}
}  // namespace installer
