/*
 * Keeps one shared progress record behind a mutex; each writer makes its whole change under one
 * lock and the reader takes a copy, so no half-made change is seen. A stage begins with phase,
 * which clears the counter, file name and remaining bytes, so these have to be reported after it.
 */
#include "installer/progress.hpp"

#include <utility>

namespace installer {
support::PoisonMutex<Progress> PROGRESS;

namespace {
// Applies a change under the lock; nothing when poisoned.
template <typename Change>
void update(Change change) {
  if (auto guard = PROGRESS.lock()) change(**guard);
}
}  // namespace

void phase(std::string label, std::uint64_t total) {
  update([&](Progress& p) {
    p.phase = std::move(label);
    p.current = 0;
    p.total = total;
    p.file_name.clear();
    p.remaining_bytes.reset();
  });
}

void step() {
  update([](Progress& p) { ++p.current; });
}

void phase_bytes(std::optional<std::uint64_t> remaining) {
  update([&](Progress& p) { p.remaining_bytes = remaining; });
}

void progress_file(std::string file_name) {
  update([&](Progress& p) { p.file_name = std::move(file_name); });
}

void downloaded_file(std::optional<std::uint64_t> size) {
  update([&](Progress& p) {
    // The values are unsigned, so the subtraction is clamped: 100 bytes remaining and a file of
    // 150 give 0 instead of wrapping to a huge number.
    if (size && p.remaining_bytes) p.remaining_bytes = *p.remaining_bytes > *size ? *p.remaining_bytes - *size : 0;
  });
}

void add_downloaded_bytes(std::uint64_t bytes) {
  update([&](Progress& p) { p.downloaded_bytes += bytes; });
}

void reset_downloaded_bytes() {
  update([](Progress& p) { p.downloaded_bytes = 0; });
}

Progress runtime_install_progress() {
  if (auto guard = PROGRESS.lock()) return **guard;
  Progress unavailable;
  unavailable.phase = "Nedostupné";
  return unavailable;
}
}  // namespace installer
