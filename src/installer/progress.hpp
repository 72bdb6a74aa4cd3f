#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "support/poison_mutex.hpp"
#include "support/record.hpp"

namespace installer {
// What the page's progress bar shows during an install.
struct Progress {
  std::string phase;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  std::uint64_t downloaded_bytes = 0;
  std::string file_name;
  std::optional<std::uint64_t> remaining_bytes;

  bool operator==(const Progress&) const = default;
};

// The six keys in their fixed order.
constexpr auto record_fields(std::type_identity<Progress>) {
  using P = Progress;
  return std::tuple{support::Field{"phase", &P::phase},
                    support::Field{"current", &P::current},
                    support::Field{"total", &P::total},
                    support::Field{"downloadedBytes", &P::downloaded_bytes},
                    support::Field{"fileName", &P::file_name},
                    support::Field{"remainingBytes", &P::remaining_bytes}};
}
using support::to_json;

// The one progress record. Writers skip silently once it is poisoned.
extern support::PoisonMutex<Progress> PROGRESS;

// A new phase: current 0, the given total, no file, no remaining bytes; downloadedBytes is kept.
void phase(std::string label, std::uint64_t total);
void step();
void phase_bytes(std::optional<std::uint64_t> remaining);
void progress_file(std::string file_name);
// Subtracts a fetched file's size from remainingBytes (not below 0) when both are known.
void downloaded_file(std::optional<std::uint64_t> size);
void add_downloaded_bytes(std::uint64_t bytes);
void reset_downloaded_bytes();

// A copy of the record; the fixed "Nedostupné" record once the mutex is poisoned.
Progress runtime_install_progress();
}  // namespace installer
