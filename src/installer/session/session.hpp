#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "installer/busy.hpp"
#include "support/files.hpp"
#include "support/poison_mutex.hpp"
#include "support/process.hpp"
#include "support/record.hpp"
#include "support/result.hpp"

namespace installer {
// The snapshot of the session slot that the session commands answer.
struct SessionView {
  std::uint64_t revision = 0;
  std::string phase;  // "" in the idle slot, shown as "idle"
  std::optional<std::uint32_t> pid;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> ended_at_ms;
  std::uint64_t duration_ms = 0;
  std::optional<std::int32_t> exit_code;
  std::optional<std::uint32_t> ram_mb;
  std::optional<std::string> log_path;
  std::string output;
  std::optional<std::string> error;
  bool game = false;
};

// The session's child: asked first, then killed and reaped when its owner goes.
using ProbeChild = support::OwnedChild;

// The twelve keys in their fixed order; absent values are null.
constexpr auto record_fields(std::type_identity<SessionView>) {
  using V = SessionView;
  return std::tuple{support::Field{"revision", &V::revision},
                    support::Field{"phase", [](const V& view) { return view.phase.empty() ? "idle" : view.phase; }},
                    support::Field{"pid", &V::pid},
                    support::Field{"startedAtMs", &V::started_at_ms},
                    support::Field{"endedAtMs", &V::ended_at_ms},
                    support::Field{"durationMs", &V::duration_ms},
                    support::Field{"exitCode", &V::exit_code},
                    support::Field{"ramMb", &V::ram_mb},
                    support::Field{"logPath", &V::log_path},
                    support::Field{"output", &V::output},
                    support::Field{"error", &V::error},
                    support::Field{"game", &V::game}};
}
using support::to_json;

// How long the slot and the probe wait. Only tests shorten them.
struct SessionTimings {
  std::chrono::milliseconds test_session_limit{60'000};
  std::chrono::milliseconds game_stop_wait{8'000};
  std::chrono::milliseconds probe_limit{30'000};
};
SessionTimings& session_timings();

inline constexpr std::string_view game_still_running = "Hra dosud neskončila. Ukonči ji v Minecraftu.";
inline constexpr std::string_view session_unavailable = "Stav relace nedostupný";

// A game stop whose termination request has gone out and which now waits for the game to end.
struct StopWait {
  std::uint64_t revision = 0;  // the session the wait is for
  std::chrono::steady_clock::time_point deadline;
  std::string reason;
};

// The one session slot's content. Every operation expects installer::SESSION to be locked by the caller.
class Session {
 public:
  // Stores a freshly spawned child; the session takes over the caller's hold on the busy flag.
  void record(ProbeChild child, const std::filesystem::path& log_path, std::uint32_t ram_mb, bool game,
              BusyGuard busy);
  // Keeps the open runtime lock file of a game session until the session ends (closes one already held).
  void hold_runtime_lock(support::Fd lock);
  // Spawns a test-session child writing into a new log file and records it. Owns the busy hold from the
  // start: every failure releases it.
  support::Status begin(support::ChildInvocation command, const std::filesystem::path& log_path, std::uint32_t ram_mb,
                        BusyGuard busy);
  // Reaps an exited child and applies the time limit of test sessions. While a stop waits for the game, the
  // child is left to that stop, so that its end is recorded with the stop's reason.
  void poll();
  // Ends the current child and records the end with `reason` as phase, waiting with the slot locked. A game
  // that does not end within the wait answers game_still_running and stays recorded.
  support::Status stop(std::string_view reason);
  // The part of a stop that never waits: an ended or test child is finished at once; a game gets the
  // termination request, and the wait that remains is answered (to be checked with check_stop). A stop
  // that comes while another still waits for the game joins that wait.
  support::Result<std::optional<StopWait>> begin_stop(std::string_view reason);
  // One look of a waiting stop: true once it is over (the game ended, or its session already had).
  // At the deadline game_still_running. Every answer but false closes the wait.
  support::Result<bool> check_stop(const StopWait& wait);
  SessionView snapshot() const;

  bool has_child() const { return child_.has_value(); }
  std::uint64_t revision() const { return public_.revision; }

 private:
  void finish(std::string_view phase, std::optional<int> exit_code, std::optional<std::string> error);
  void finish_by_status(const support::ExitStatus& status, std::optional<std::string_view> phase = std::nullopt);
  support::Result<std::optional<StopWait>> request_game_stop(std::string_view reason);
  support::Status stop_test(std::string_view reason);
  void close_stop_wait();

  SessionView public_;
  std::optional<std::filesystem::path> log_file_;
  std::optional<ProbeChild> child_;
  std::optional<std::chrono::steady_clock::time_point> started_;
  std::optional<support::Fd> runtime_lock_;
  bool holds_busy_ = false;
  unsigned open_stop_waits_ = 0;  // of the current revision
  std::optional<StopWait> pending_stop_;  // the latest termination request still waited for
};

using SessionSlot = support::PoisonMutex<Session>;
using SessionGuard = SessionSlot::Guard;

// The process-wide session slot, created on first use and never destroyed.
extern SessionSlot& SESSION;

// Locks the slot; "Stav relace nedostupný" when it is poisoned.
support::Result<SessionGuard> session_lock();

// Reaps an ended child, applies the test-session limit, answers the snapshot.
support::Result<SessionView> runtime_session_status();

// Stops the session and answers its view. The slot is locked only for the termination request and for
// each look while the game is waited for, so status answers, the monitor and other stops go on meanwhile.
support::Result<SessionView> stop_session(std::string_view reason);

// Starts the monitor thread for the session just recorded (the caller still holds the lock). When the
// thread cannot be started the session is stopped with "stopped" and the start failure is answered.
support::Status monitor_session(Session& session);

// The head of a log: at most 16384 bytes from its start as text (invalid UTF-8 replaced by U+FFFD), followed by
// `marker` when the file is longer. A symbolic link or anything but a regular file is refused without a race.
// Starts `command` with no input and both outputs written to a new log file (created here, never reused).
support::Result<support::Child> spawn_into_log(support::ChildInvocation command,
                                               const std::filesystem::path& log_path);

support::Result<std::string> read_log_head(const std::filesystem::path& path, std::string_view marker);

// Wall-clock milliseconds since the Unix epoch (0 before it).
std::uint64_t wall_ms();
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since);
}  // namespace installer
