#pragma once
// Scoped forms of the in-process test seams. Each one sets a seam and puts back what it replaced when its scope
// ends, so that a test executable run whole starts every case from the state the previous one found.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installer/metadata/pins.hpp"
#include "installer/mods/mod_pins.hpp"
#include "platform/tools.hpp"
#include "support/poison_mutex.hpp"

namespace test {
// Runs its action once, at the end of its scope. Move-only. Assigning another one keeps both: the seam was set
// again after this one, so at the end the newer action runs first and this one's after it.
class Restore {
 public:
  Restore() = default;
  explicit Restore(std::function<void()> action) : action_(std::move(action)) {}
  Restore(Restore&& other) noexcept : action_(std::exchange(other.action_, nullptr)) {}
  Restore& operator=(Restore&& other) noexcept {
    if (this == &other) return *this;
    auto newer = std::exchange(other.action_, nullptr);
    if (!action_) {
      action_ = std::move(newer);
    } else if (newer) {
      action_ = [newer = std::move(newer), older = std::move(action_)] {
        newer();
        older();
      };
    }
    return *this;
  }
  ~Restore() { run(); }

 private:
  void run() noexcept {
    if (auto action = std::exchange(action_, nullptr)) action();
  }
  std::function<void()> action_;
};

// Seams set one after another, put back in the reverse order at the end of the scope.
class Seams {
 public:
  Seams() = default;
  Seams(const Seams&) = delete;
  Seams& operator=(const Seams&) = delete;
  ~Seams() { clear(); }
  void add(Restore restore) { held_.push_back(std::move(restore)); }
  void clear() {
    while (!held_.empty()) held_.pop_back();
  }

 private:
  std::vector<Restore> held_;
};

// Assigns `value` to `slot` for the scope (a table entry such as a tool path or a timing).
template <typename T>
[[nodiscard]] Restore scoped_assign(T& slot, T value) {
  auto previous = std::exchange(slot, std::move(value));
  return Restore([&slot, previous = std::move(previous)]() mutable { slot = std::move(previous); });
}

// Calls a seam's setter, which answers what it replaced, and calls it with that again at the end of the scope.
template <typename Setter, typename Value>
[[nodiscard]] Restore scoped_set(Setter set, Value value) {
  auto previous = set(std::move(value));
  return Restore([set, previous = std::move(previous)]() mutable { set(std::move(previous)); });
}

[[nodiscard]] Restore scoped_pins(installer::Pins pins);
[[nodiscard]] Restore scoped_mod_pins(installer::ModPins pins);
[[nodiscard]] Restore scoped_core_api_origin(std::optional<std::string> origin);
[[nodiscard]] Restore scoped_game_server(std::optional<std::string> address);
[[nodiscard]] Restore scoped_catalog_key(std::optional<std::string> base64);
[[nodiscard]] Restore scoped_clock(std::optional<std::chrono::system_clock::time_point> now);
[[nodiscard]] Restore scoped_timeout_scale(double factor);
[[nodiscard]] Restore scoped_connect_to(std::vector<std::string> entries);
[[nodiscard]] Restore scoped_extra_roots(std::string pem);
[[nodiscard]] Restore scoped_pack_step_hook(std::function<void(std::string_view)> hook);
[[nodiscard]] Restore scoped_java_check_timeout(std::chrono::milliseconds limit);
[[nodiscard]] Restore scoped_java_swap_hook(std::function<void()> hook);
// One entry of the system tool table, e.g. scoped_tool(&platform::ToolPaths::sw_vers, fake).
[[nodiscard]] Restore scoped_tool(std::filesystem::path platform::ToolPaths::*tool, std::filesystem::path path);
// An environment variable set (or, with nullopt, removed) for the scope.
[[nodiscard]] Restore scoped_env(const std::string& name, std::optional<std::string> value);

// A poisonable record holding `value`, unpoisoned, for the scope; its value and mark come back at the end.
template <typename T>
[[nodiscard]] Restore scoped_record(support::PoisonMutex<T>& record, T value) {
  const bool was_poisoned = record.testing_set_poisoned(false);
  auto previous = std::make_shared<T>(std::exchange(**record.lock(), std::move(value)));
  return Restore([&record, was_poisoned, previous] {
    record.testing_set_poisoned(false);
    **record.lock() = std::move(*previous);
    record.testing_set_poisoned(was_poisoned);
  });
}
// The mark alone: a test that poisons `record` holds this first, so that later cases find it as it was.
template <typename T>
[[nodiscard]] Restore scoped_poison_mark(support::PoisonMutex<T>& record) {
  const bool was_poisoned = record.poisoned();
  return Restore([&record, was_poisoned] { record.testing_set_poisoned(was_poisoned); });
}
}  // namespace test
