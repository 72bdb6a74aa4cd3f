#pragma once
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/session/session.hpp"
#include "support/process.hpp"
#include "world/seams.hpp"
#include "world/time.hpp"

namespace test {
// A child running `script` in /bin/sh, with a minimal environment.
inline support::ChildInvocation shell(const std::string& script) {
  support::ChildInvocation child_invocation;
  child_invocation.program = "/bin/sh";
  child_invocation.args = {"-c", script};
  child_invocation.env = {"PATH=/usr/bin:/bin"};
  return child_invocation;
}

// The slot's current snapshot (the slot must not be poisoned).
inline installer::SessionView slot_view() {
  auto guard = installer::session_lock();
  EXPECT_TRUE(guard.has_value());
  return (*guard)->snapshot();
}

// Polls the slot (as the status command does) until its phase is no longer "running".
inline installer::SessionView poll_until_ended(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  installer::SessionView view;
  bool ended = wait_until(
      [&] {
        auto guard = installer::session_lock();
        if (!guard) return true;
        (*guard)->poll();
        view = (*guard)->snapshot();
        return view.phase != "running";
      },
      limit);
  EXPECT_TRUE(ended) << "the session did not end in time";
  return view;
}

// Kills a child the slot still records and waits until its end is recorded, so that no case leaves a session
// (and the busy flag) to the next one.
inline void end_recorded_child() {
  std::optional<pid_t> running;
  if (auto guard = installer::session_lock()) {
    const installer::SessionView view = (*guard)->snapshot();
    if (view.phase == "running" && view.pid) running = static_cast<pid_t>(*view.pid);
  }
  if (!running) return;
  ::kill(*running, SIGKILL);
  poll_until_ended();
}

// The slot's timings at their defaults for the scope; a case may shorten them.
[[nodiscard]] inline Restore default_session_timings() {
  return scoped_assign(installer::session_timings(), installer::SessionTimings{});
}

// Takes the busy flag for a session the test records itself.
inline installer::BusyGuard take_busy() {
  auto busy = installer::BusyGuard::take("busy");
  EXPECT_TRUE(busy.has_value()) << busy.error();
  return std::move(*busy);
}

// Spawns `child_invocation` and records it in the slot as a game (with `lock` as its runtime lock) or as a test session.
inline void record_child(support::ChildInvocation child_invocation, const std::filesystem::path& log, bool game,
                         std::optional<support::Fd> lock = std::nullopt) {
  auto child = support::Child::spawn(child_invocation);
  ASSERT_TRUE(child.has_value()) << child.error();
  auto guard = installer::session_lock();
  ASSERT_TRUE(guard.has_value());
  (*guard)->record(support::OwnedChild(std::move(*child)), log, 4096, game, take_busy());
  if (lock) (*guard)->hold_runtime_lock(std::move(*lock));
}

inline bool process_exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }
}  // namespace test
