// The session slot: recording, reaping, stopping, the time limit of test sessions, the monitor thread,
// the log head and the release of the busy flag and the runtime lock.
#include "installer/session/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/lock.hpp"
#include "platform/tools.hpp"
#include "runtime/dir.hpp"
#include "session_helpers.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"

namespace {
using installer::SESSION;
using installer::SessionView;
using testing::HasSubstr;
using testing::StartsWith;

// Probes the runtime lock by trying to take it: "locked" means it was free and this call got it,
// only to give it up again on return. Otherwise the text is the refusal a second user of the
// folder would see.
std::string lock_root_message(const std::filesystem::path& root) {
  auto lock = installer::lock_runtime(root);
  return lock ? std::string("locked") : lock.error();
}

// Works on the process-wide slot, so a case must not leave a child, a tool path or a shortened
// timing behind. TearDown runs before the members are destroyed, so the log folder still exists
// while the last child is ended and polled, and the timings go back last because timings_ is
// declared first.
class SessionSlotTest : public testing::Test {
 protected:
  void TearDown() override {
    test::end_recorded_child();
    platform::tools() = saved_tools_;
  }
  // Starts a test-session child through Session::begin, with the busy flag taken as the start command does.
  void begin(const std::string& script) {
    // The slot is locked only for this helper, so a case can go on to read it through slot_view.
    auto guard = installer::session_lock();
    ASSERT_TRUE(guard.has_value());
    auto begun = (*guard)->begin(test::shell(script), log_, 2048, test::take_busy());
    ASSERT_TRUE(begun.has_value()) << begun.error();
  }

  test::Restore timings_ = test::default_session_timings();
  test::TempDir dir_;
  std::filesystem::path log_ = dir_ / "session.log";
  platform::ToolPaths saved_tools_ = platform::tools();
};

TEST_F(SessionSlotTest, IdleSlotAnswersItsExactView) {
  // The revision counts on from session to session, so after other cases in the same process it
  // would not be 0. A fresh Session makes the exact text hold in whatever order the cases run.
  auto fresh = test::scoped_record(SESSION, installer::Session{});
  auto answer = installer::session_status_command();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(support::compact(*answer),
            R"({"revision":0,"phase":"idle","pid":null,"startedAtMs":null,"endedAtMs":null,"durationMs":0,)"
            R"("exitCode":null,"ramMb":null,"logPath":null,"output":"","error":null,"game":false})");
}

// A script and the end the slot must record for it. exit_code is empty where a signal ended the
// shell, since such a child has no exit code.
struct ExitCase {
  const char* name;
  const char* script;
  const char* phase;
  std::optional<int> exit_code;
};
// GoogleTest finds this by its name and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const ExitCase& value, std::ostream* out) { *out << value.name; }

class SessionExitTest : public SessionSlotTest, public testing::WithParamInterface<ExitCase> {};

// A session moves the revision twice, once at its start and once at its end, so a reader can tell
// a change by the number alone. The pid and the start time stay readable after the end.
TEST_P(SessionExitTest, EndIsRecordedByTheExitStatus) {
  const std::uint64_t before = test::slot_view().revision;
  begin(GetParam().script);
  SessionView running = test::slot_view();
  EXPECT_EQ(running.phase, "running");
  EXPECT_EQ(running.revision, before + 1);
  EXPECT_TRUE(installer::ACTIVE.load());

  SessionView ended = test::poll_until_ended();
  EXPECT_EQ(ended.phase, GetParam().phase);
  EXPECT_EQ(ended.exit_code, GetParam().exit_code);
  EXPECT_EQ(ended.revision, before + 2);
  EXPECT_EQ(ended.pid, running.pid);
  EXPECT_EQ(ended.started_at_ms, running.started_at_ms);
  ASSERT_TRUE(ended.ended_at_ms.has_value());
  EXPECT_GE(*ended.ended_at_ms, *running.started_at_ms);
  EXPECT_EQ(ended.error, std::nullopt);
  // Both streams of the child go into the one log, in the order they were written.
  EXPECT_EQ(ended.output, "out\nerr\n");
  EXPECT_EQ(ended.log_path, log_.string());
  EXPECT_EQ(ended.ram_mb, 2048u);
  EXPECT_FALSE(ended.game);
  EXPECT_FALSE(installer::ACTIVE.load());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SessionExitTest,
                         testing::Values(ExitCase{"Completed", "echo out; echo err >&2; exit 0", "completed", 0},
                                         ExitCase{"FailedWithCode", "echo out; echo err >&2; exit 7", "failed", 7},
                                         ExitCase{"FailedBySignal", "echo out; echo err >&2; kill -KILL $$", "failed",
                                                  std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionSlotTest, DurationIsLiveWhileRunningAndFixedAtTheEnd) {
  begin("sleep 0.3");
  std::uint64_t live = 0;
  // The predicate keeps the last value it saw in live, so the final duration is compared with a
  // reading made while the child still ran.
  ASSERT_TRUE(test::wait_until([&] { return (live = test::slot_view().duration_ms) >= 100; }));
  SessionView ended = test::poll_until_ended();
  EXPECT_GE(ended.duration_ms, live);
  // A duration still counted from the clock would have grown by about 50 ms here.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(test::slot_view().duration_ms, ended.duration_ms);
}

TEST_F(SessionSlotTest, TestSessionPastItsLimitEndsTimedOut) {
  installer::session_timings().test_session_limit = std::chrono::milliseconds(300);
  // With exec the sleep replaces the shell and keeps its pid, so the kill reaches the sleep
  // itself. Without it a shell could die and leave its sleep running for 30 seconds.
  begin("exec sleep 30");
  SessionView running = test::slot_view();
  pid_t pid = static_cast<pid_t>(*running.pid);
  SessionView ended = test::poll_until_ended();
  EXPECT_EQ(ended.phase, "timedOut");
  EXPECT_EQ(ended.exit_code, std::nullopt);
  EXPECT_GE(ended.duration_ms, 300u);
  EXPECT_EQ(ended.revision, running.revision + 1);
  // An exited child keeps its /proc entry until it is waited for, so a missing entry shows that it
  // was reaped as well as killed.
  EXPECT_FALSE(test::process_exists(pid));
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(SessionSlotTest, MonitorThreadAppliesTheLimitWithoutAnyPoll) {
  installer::session_timings().test_session_limit = std::chrono::milliseconds(300);
  begin("exec sleep 30");
  {
    auto guard = installer::session_lock();
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
  }
  // slot_view only takes a snapshot and never calls poll, so nothing but the monitor thread can
  // have moved the phase to timedOut.
  EXPECT_TRUE(test::wait_until([] { return test::slot_view().phase == "timedOut"; }));
  EXPECT_FALSE(installer::ACTIVE.load());
}

// Threads of this process carrying the monitor's name (cut to the 15 bytes Linux allows).
int monitor_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // A thread that ends between the listing and this read leaves the name empty and is not
    // counted.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "kormeda-session") ++count;
  }
  return count;
}

TEST_F(SessionSlotTest, MonitorThreadCarriesTheNameCutToTheLinuxLimit) {
  begin("exec sleep 30");
  {
    auto guard = installer::session_lock();
    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
  }
  EXPECT_TRUE(test::wait_until([] { return monitor_threads() == 1; }));
  // Ending the session is what lets the monitor go; the thread is expected to finish by itself
  // soon after, hence the wait for a count of 0.
  installer::shutdown_session();
  EXPECT_TRUE(test::wait_until([] { return monitor_threads() == 0; })) << "the monitor outlived its session";
}

// The guard is held over both starts, so neither monitor can look at the slot before the second
// session is in it. The first monitor then finds a running session that is not its own and has to
// leave.
TEST_F(SessionSlotTest, MonitorOfAReplacedSessionEndsAtItsNextTick) {
  {
    // Two sessions recorded within one tick: the first one's monitor must not watch the second.
    auto guard = installer::session_lock();
    const std::uint64_t before = (*guard)->revision();
    ASSERT_TRUE((*guard)->begin(test::shell("exec sleep 30"), log_, 2048, test::take_busy()).has_value());
    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
    ASSERT_TRUE((*guard)->stop("stopped").has_value());
    // The second session needs a log path of its own, because begin refuses a log that already
    // exists.
    ASSERT_TRUE((*guard)->begin(test::shell("exec sleep 30"), dir_ / "second.log", 2048, test::take_busy()).has_value());
    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
    // Start, stop and start again make three steps. This is how the two sessions differ although
    // both are running ones in the same slot.
    EXPECT_EQ((*guard)->revision(), before + 3);
  }
  EXPECT_TRUE(test::wait_until([] { return monitor_threads() == 1; }));
  // A count of 1 could be passed on the way to 0, so it is checked again after a pause: the
  // monitor of the second session must still be there.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(monitor_threads(), 1);
  installer::shutdown_session();
  EXPECT_TRUE(test::wait_until([] { return monitor_threads() == 0; }));
}

// The limit of 1 ms is long past after the 50 ms pause, so a poll that applied it to games would
// end this one.
TEST_F(SessionSlotTest, GameSessionHasNoTimeLimit) {
  installer::session_timings().test_session_limit = std::chrono::milliseconds(1);
  test::record_child(test::shell("exec sleep 30"), log_, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto guard = installer::session_lock();
  (*guard)->poll();
  EXPECT_EQ((*guard)->snapshot().phase, "running");
  (void)(*guard)->stop("stopped");
}

// Stopping nothing is no error: the command answers the view as it stands. The slot is not swapped
// for a fresh one here, so the first comparison is against the status just read, which may still
// show the end of an earlier case.
TEST_F(SessionSlotTest, StopOnIdleOrEndedSlotLeavesItUnchanged) {
  auto idle_before = installer::session_status_command();
  auto idle_stop = installer::session_stop_command();
  ASSERT_TRUE(idle_stop.has_value()) << idle_stop.error();
  EXPECT_EQ(support::compact(*idle_stop), support::compact(*idle_before));

  begin("exit 7");
  SessionView ended = test::poll_until_ended();
  auto ended_stop = installer::session_stop_command();
  ASSERT_TRUE(ended_stop.has_value()) << ended_stop.error();
  // The stop neither counts as a new change nor rewrites "failed" as "stopped".
  EXPECT_EQ((*ended_stop)["revision"], ended.revision);
  EXPECT_EQ((*ended_stop)["phase"], "failed");
}

TEST_F(SessionSlotTest, StopAfterTheChildExitedRecordsItsOwnEnd) {
  begin("exit 0");
  pid_t pid = static_cast<pid_t>(*test::slot_view().pid);
  // Wait for the exit without reaping it, so that the stop is the first to see it.
  ASSERT_TRUE(test::wait_until([&] {
    // The state letter follows the command name in brackets, as in "1234 (sh) Z 1200". Z marks a
    // child that has exited but has not been waited for.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    return line.find(") Z ") != std::string::npos;
  }));
  auto stopped = installer::session_stop_command();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  // The child was already finished with code 0 when the stop came, so its own result wins over
  // "stopped".
  EXPECT_EQ((*stopped)["phase"], "completed");
  EXPECT_EQ((*stopped)["exitCode"], 0);
}

// A test session is ended by a signal, so there is no exit code to report, unlike a game that
// closes by itself on request. The child is already reaped and the busy flag free when the command
// answers.
TEST_F(SessionSlotTest, StopKillsATestSession) {
  begin("exec sleep 30");
  SessionView running = test::slot_view();
  pid_t pid = static_cast<pid_t>(*running.pid);
  auto stopped = installer::session_stop_command();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ((*stopped)["phase"], "stopped");
  EXPECT_EQ((*stopped)["exitCode"], nullptr);
  EXPECT_EQ((*stopped)["revision"], running.revision + 1);
  EXPECT_FALSE(test::process_exists(pid));
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(SessionSlotTest, GameEndingOnTheTerminationRequestEndsStoppedWithItsCode) {
  // The shell runs its trap only between two commands, so the short sleeps in the loop keep its
  // reaction to the request within about 50 ms.
  test::record_child(test::shell("trap 'exit 3' TERM; while :; do sleep 0.05; done"), log_, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the shell install its trap
  auto stopped = installer::session_stop_command();
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  // The phase tells that the stop caused the end, while the exit code is still the game's own 3.
  EXPECT_EQ((*stopped)["phase"], "stopped");
  EXPECT_EQ((*stopped)["exitCode"], 3);
  EXPECT_EQ((*stopped)["game"], true);
  EXPECT_FALSE(installer::ACTIVE.load());
}

// An empty trap makes the shell ignore the request, so the stop has to wait its full default time
// and then give up. A game is not killed by force, and a refused stop must leave the slot as it
// was.
TEST_F(SessionSlotTest, GameIgnoringTheTerminationRequestStaysRecordedAfterEightSeconds) {
  auto root = dir_ / "runtime";
  auto lock = installer::lock_runtime(root);
  ASSERT_TRUE(lock.has_value()) << lock.error();
  // The lock moves into the slot with the game, so from here on its release depends on the
  // session's end and not on this case.
  test::record_child(test::shell("trap '' TERM; while :; do sleep 0.05; done"), log_, true, std::move(*lock));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SessionView before = test::slot_view();

  auto started = std::chrono::steady_clock::now();
  auto stopped = installer::session_stop_command();
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "Hra dosud neskončila. Ukonči ji v Minecraftu.");
  EXPECT_GE(waited, std::chrono::seconds(8));
  EXPECT_LT(waited, std::chrono::seconds(10));

  SessionView after = test::slot_view();
  // The game still uses its folder, so the session, the busy flag and the runtime lock all have to
  // outlast the refused stop. Freeing one of them would let a second start into the same folder.
  EXPECT_EQ(after.phase, "running");
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_TRUE(installer::ACTIVE.load());
  EXPECT_EQ(lock_root_message(root), "Herní prostředí právě používá jiný proces");

  // The game's own later end is recorded by its exit status, not as "stopped".
  ASSERT_EQ(::kill(static_cast<pid_t>(*after.pid), SIGKILL), 0);
  SessionView ended = test::poll_until_ended();
  EXPECT_EQ(ended.phase, "failed");
  EXPECT_EQ(ended.exit_code, std::nullopt);
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_EQ(lock_root_message(root), "locked");
}

// A stop that waits for the game must not keep the slot from others: the window's status poll, the monitor
// and a second stop go on meanwhile, and the end is still recorded as the stop's.
struct WaitingStopCase {
  const char* name;
  const char* game_script;
  bool ends;  // the game ends on the request, half a second later
};
void PrintTo(const WaitingStopCase& value, std::ostream* out) { *out << value.name; }

class WaitingStopTest : public SessionSlotTest, public testing::WithParamInterface<WaitingStopCase> {
 protected:
  void SetUp() override {
    SessionSlotTest::SetUp();
    // Short enough to keep the refusing case quick, yet well above the half second that the
    // EndsLater game takes to close.
    installer::session_timings().game_stop_wait = std::chrono::milliseconds(1500);
    test::record_child(test::shell(GetParam().game_script), log_, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the shell install its trap
    auto guard = installer::session_lock();
    // The monitor is started too, so that it, the waiting stop and the status polls all use the
    // slot during the case.
    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
    // Read through the guard already held here, as slot_view would lock the slot a second time.
    before_ = (*guard)->snapshot();
  }
  void TearDown() override {
    // The phase is checked first because the pid of a reaped child may by now belong to another
    // process. Only the game that ignores the request is still running at this point.
    if (test::slot_view().phase == "running") ::kill(static_cast<pid_t>(*before_.pid), SIGKILL);
    test::poll_until_ended();
    // monitor_threads counts over the whole process, so a leftover monitor would upset the exact
    // counts in other cases.
    EXPECT_TRUE(test::wait_until([] { return monitor_threads() == 0; })) << "the monitor outlived its session";
    SessionSlotTest::TearDown();
  }
  // Runs `stop` on its own thread and asks for the status, as the window does, until it is answered.
  template <typename Stop>
  auto poll_status_during(Stop stop) {
    // The stop blocks for as long as the game takes, so it gets its own thread and this one plays
    // the window.
    auto stopping = std::async(std::launch::async, stop);
    // The wait doubles as the pause between two status questions, about 10 ms each time.
    while (stopping.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      auto asked = std::chrono::steady_clock::now();
      auto status = installer::session_status_command();
      slowest_ = std::max(slowest_, std::chrono::steady_clock::now() - asked);
      ++answers_;
      if (!status || (*status)["phase"] != "running") {
        // Only the stop itself ends the session, so its answer may already show the end.
        if (stopping.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
          ADD_FAILURE() << "status during the stop: " << (status ? support::compact(*status) : status.error());
      }
    }
    return stopping.get();
  }
  void expect_answered(const installer::CommandResult& stopped) {
    // A wait of 500 ms leaves room for up to about 50 questions and one of 1500 ms for about 150,
    // so 10 allows for a slow machine but still shows that the polls overlapped the stop.
    EXPECT_GE(answers_, 10) << "the status was hardly asked while the stop waited";
    // The shortest wait is about 500 ms. A stop that kept the slot locked while waiting would hold
    // up a status answer for far longer than this bound.
    EXPECT_LT(slowest_, std::chrono::milliseconds(100))
        << "the slowest status answer took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(slowest_).count() << " ms";
    if (GetParam().ends) {
      ASSERT_TRUE(stopped.has_value()) << stopped.error();
      EXPECT_EQ((*stopped)["phase"], "stopped");
      EXPECT_EQ((*stopped)["exitCode"], 3);
      // One step only, also when two stops were waiting: the end is recorded once.
      EXPECT_EQ((*stopped)["revision"], before_.revision + 1);
      EXPECT_FALSE(installer::ACTIVE.load());
    } else {
      ASSERT_FALSE(stopped.has_value());
      EXPECT_EQ(stopped.error(), "Hra dosud neskončila. Ukonči ji v Minecraftu.");
      SessionView after = test::slot_view();
      EXPECT_EQ(after.phase, "running");
      EXPECT_EQ(after.revision, before_.revision);
      EXPECT_TRUE(installer::ACTIVE.load());
    }
  }

  SessionView before_;
  std::chrono::steady_clock::duration slowest_{};
  int answers_ = 0;
};

TEST_P(WaitingStopTest, StatusAnswersAtOnceWhileTheStopWaits) {
  auto started = std::chrono::steady_clock::now();
  auto stopped = poll_status_during(installer::session_stop_command);
  // Without this bound a stop that gave up early would pass as well, since its error is the same.
  if (!GetParam().ends) {
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  }
  expect_answered(stopped);
}

// Either stop may be the one that sees the end. The other must not report an idle failure or a
// second change, so the whole answers are compared, with end time, duration and revision; for the
// game that stays, both give the same refusal.
TEST_P(WaitingStopTest, TwoStopsAtOnceAnswerTheSameEnd) {
  auto other = std::async(std::launch::async, installer::session_stop_command);
  auto stopped = poll_status_during(installer::session_stop_command);
  auto other_stopped = other.get();
  expect_answered(stopped);
  ASSERT_EQ(other_stopped.has_value(), stopped.has_value());
  if (stopped) {
    EXPECT_EQ(support::compact(*other_stopped), support::compact(*stopped));
  } else {
    EXPECT_EQ(other_stopped.error(), stopped.error());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Games, WaitingStopTest,
    testing::Values(WaitingStopCase{"IgnoresTheRequest", "trap '' TERM; while :; do sleep 0.05; done", false},
                    WaitingStopCase{"EndsLater", "trap 'sleep 0.5; exit 3' TERM; while :; do sleep 0.05; done", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops that come while a stop waits for the game, after the game has already ended on the first request
// but before that stop has looked again: each answers the end a single stop gives.
class OverlappingStopsTest : public SessionSlotTest, public testing::WithParamInterface<int> {};

// True from the exit of the child until it is reaped. Once it is reaped the file is gone, the line
// stays empty and the answer is false.
bool is_zombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  return line.find(") Z ") != std::string::npos;
}

TEST_P(OverlappingStopsTest, EveryStopAnswersStopped) {
  test::record_child(test::shell("trap 'exit 3' TERM; while :; do sleep 0.02; done"), log_, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the shell install its trap
  SessionView before = test::slot_view();
  pid_t pid = static_cast<pid_t>(*before.pid);

  std::vector<std::future<installer::CommandResult>> stops;
  stops.push_back(std::async(std::launch::async, installer::session_stop_command));
  auto asked = std::chrono::steady_clock::now();
  // The dead but unreaped child marks the gap this case is about, which closes as soon as the
  // first stop looks again. The 1 ms step is there to catch it.
  ASSERT_TRUE(test::wait_until([&] { return is_zombie(pid); }, std::chrono::milliseconds(2000),
                              std::chrono::milliseconds(1)));
  // The parameter counts the first stop too, so 3 adds two more here.
  for (int later = 1; later < GetParam(); ++later) {
    stops.push_back(std::async(std::launch::async, installer::session_stop_command));
  }
  // The window's status poll is answered at once meanwhile.
  while (stops.front().wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    auto status_asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(installer::session_status_command().has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - status_asked, std::chrono::milliseconds(100));
  }
  // Far below the default wait of eight seconds: the stops must notice the end, not sit out their
  // time.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  for (auto& stop : stops) {
    auto stopped = stop.get();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ((*stopped)["phase"], "stopped");
    EXPECT_EQ((*stopped)["exitCode"], 3);
    // All stops report the same single step, so none of them recorded the end again.
    EXPECT_EQ((*stopped)["revision"], before.revision + 1);
  }
  EXPECT_FALSE(installer::ACTIVE.load());
}

INSTANTIATE_TEST_SUITE_P(Counts, OverlappingStopsTest, testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Stops"; });

struct KillToolCase {
  const char* name;
  const char* tool_script;  // nullptr: the tool is missing
  const char* message_start;
};
void PrintTo(const KillToolCase& value, std::ostream* out) { *out << value.name; }

class GameStopKillToolTest : public SessionSlotTest, public testing::WithParamInterface<KillToolCase> {};

// The stop asks the game to end by running the kill program from the tool paths. When that program
// fails or cannot be started, the game never got the request, so the command answers at once
// instead of waiting, and the session stays recorded.
TEST_P(GameStopKillToolTest, FailedTerminationRequestLeavesTheGameRunning) {
  auto tool = dir_ / "kill";
  if (GetParam().tool_script) {
    test::write_file(tool, std::string("#!/bin/sh\n") + GetParam().tool_script + "\n");
    // The file needs the execute permission, or starting it would fail with a different error than
    // the one the case expects.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }
  // This local hides the function of the same name, which is why the signal further down is sent
  // with ::kill.
  auto kill = test::scoped_tool(&platform::ToolPaths::kill, tool);
  test::record_child(test::shell("exec sleep 30"), log_, true);
  SessionView before = test::slot_view();

  auto started = std::chrono::steady_clock::now();
  auto stopped = installer::session_stop_command();
  ASSERT_FALSE(stopped.has_value());
  EXPECT_THAT(stopped.error(), StartsWith(GetParam().message_start));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  SessionView after = test::slot_view();
  EXPECT_EQ(after.phase, "running");
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_TRUE(installer::ACTIVE.load());
  ::kill(static_cast<pid_t>(*after.pid), SIGKILL);
  test::poll_until_ended();
}

INSTANTIATE_TEST_SUITE_P(Tools, GameStopKillToolTest,
                         testing::Values(KillToolCase{"KillFails", "exit 1", "Hra dosud neskončila."},
                                         KillToolCase{"KillMissing", nullptr, "No such file or directory (os error 2)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way for a game session to end. The function gets the game's pid and returns once the end is
// recorded.
struct ReleasePath {
  const char* name;
  std::function<void(pid_t)> end;
};
void PrintTo(const ReleasePath& value, std::ostream* out) { *out << value.name; }

class SessionReleaseTest : public SessionSlotTest, public testing::WithParamInterface<ReleasePath> {};

// Whichever way the end is noticed, the slot must let go of both the busy flag and the runtime
// lock; if one were kept, no later session could start.
TEST_P(SessionReleaseTest, EndedGameReleasesTheBusyFlagAndTheRuntimeLock) {
  auto root = dir_ / "runtime";
  auto lock = installer::lock_runtime(root);
  ASSERT_TRUE(lock.has_value()) << lock.error();
  test::record_child(test::shell("trap 'exit 0' TERM; while :; do sleep 0.05; done"), log_, true, std::move(*lock));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lock_root_message(root), "Herní prostředí právě používá jiný proces");

  GetParam().end(static_cast<pid_t>(*test::slot_view().pid));
  EXPECT_NE(test::slot_view().phase, "running");
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_EQ(lock_root_message(root), "locked");
  // The guard taken here is a temporary, so the flag is free again after this statement.
  EXPECT_TRUE(installer::BusyGuard::take("busy").has_value()) << "a new session could not take the busy flag";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SessionReleaseTest,
    testing::Values(ReleasePath{"ExitObservedByPoll",
                                [](pid_t pid) {
                                  ::kill(pid, SIGKILL);
                                  test::poll_until_ended();
                                }},
                    ReleasePath{"StopCommand", [](pid_t) { ASSERT_TRUE(installer::session_stop_command()); }},
                    ReleasePath{"ApplicationExit", [](pid_t) { installer::shutdown_session(); }},
                    ReleasePath{"MonitorTick",
                                [](pid_t pid) {
                                  {
                                    // The guard's scope closes before the game is killed, so that
                                    // the monitor can get at the slot. The wait that follows only
                                    // reads snapshots and leaves the reaping to the monitor.
                                    auto guard = installer::session_lock();
                                    ASSERT_TRUE(installer::monitor_session(**guard).has_value());
                                  }
                                  ::kill(pid, SIGKILL);
                                  ASSERT_TRUE(test::wait_until([] { return test::slot_view().phase != "running"; }));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The busy guard is handed over before the child exists, so a failed start has to drop it. No
// session was recorded, so the revision stays too. Error 2 is the missing program, error 17 the
// log that is already there.
TEST_F(SessionSlotTest, FailedBeginReleasesTheBusyFlag) {
  auto child_invocation = test::shell("exit 0");
  child_invocation.program = dir_ / "missing-java";
  auto guard = installer::session_lock();
  const SessionView before = (*guard)->snapshot();
  auto begun = (*guard)->begin(child_invocation, log_, 2048, test::take_busy());
  ASSERT_FALSE(begun.has_value());
  EXPECT_THAT(begun.error(), HasSubstr("(os error 2)"));
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_EQ((*guard)->snapshot().revision, before.revision);

  // An existing log refuses the start the same way.
  test::write_file(log_, "old");
  auto again = (*guard)->begin(test::shell("exit 0"), log_, 2048, test::take_busy());
  ASSERT_FALSE(again.has_value());
  EXPECT_THAT(again.error(), HasSubstr("(os error 17)"));
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(SessionSlotTest, ChildInheritsNoDescriptorOfTheHub) {
  auto root = dir_ / "runtime";
  // The held lock gives this process an extra open file, so there is something that could leak
  // into the child.
  auto lock = installer::lock_runtime(root);
  ASSERT_TRUE(lock.has_value());
  // Through exec and /proc/self the listing shows the descriptors of ls itself, which are those
  // the child was started with plus the folder being read.
  begin("exec /bin/ls -l /proc/self/fd");
  SessionView ended = test::poll_until_ended();
  ASSERT_EQ(ended.phase, "completed") << ended.output;
  // ls holds 0, 1, 2 and the folder it lists; anything else came from the hub.
  std::istringstream lines(ended.output);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    auto arrow = line.find(" -> ");
    // The "total" line of ls has no arrow and is skipped.
    if (arrow == std::string::npos) continue;
    auto before = line.substr(0, arrow);
    // The descriptor is the last word before the arrow: "... 12:00 1 -> /tmp/x/session.log" gives
    // 1 and the log path.
    auto fd = before.substr(before.rfind(' ') + 1);
    auto target = line.substr(arrow + 4);
    ++listed;
    if (fd == "0") {
      EXPECT_EQ(target, "/dev/null");
    } else if (fd == "1" || fd == "2") {
      EXPECT_EQ(target, log_.string());
    } else {
      EXPECT_THAT(target, StartsWith("/proc/")) << "descriptor " << fd << " inherited: " << target;
    }
  }
  // Guards against an empty or unreadable listing, which would pass the loop without a single
  // check.
  EXPECT_EQ(listed, 4) << ended.output;
}

// The poison mark is put back when the case ends, so the cases after it in the same process find the slot whole.
TEST_F(SessionSlotTest, PoisonedSlotAnswersUnavailable) {
  auto mark = test::scoped_poison_mark(SESSION);
  try {
    // The guard is still alive when the exception unwinds the block, and that is what poisons the
    // slot.
    auto guard = SESSION.lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  // A poisoned slot may hold a half-made change, so status, stop and start all refuse with the
  // same message and show none of it.
  for (auto answer : {installer::session_status_command(), installer::session_stop_command(),
                      installer::session_start_command(runtime::root(platform::default_app()), false)}) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Stav relace nedostupný");
  }
  installer::shutdown_session();  // does nothing, and does not wait
  EXPECT_FALSE(installer::ACTIVE.load());
}

// The head of a log file, as snapshots and probes read it.
struct LogHeadCase {
  const char* name;
  std::string content;
  std::string expected;
};
void PrintTo(const LogHeadCase& value, std::ostream* out) { *out << value.name; }

class LogHeadTest : public testing::TestWithParam<LogHeadCase> {};

// The limit is 16384 bytes, and the marker is added only when something was left out: a log of
// exactly that size comes back whole, while one more byte is replaced by the marker.
TEST_P(LogHeadTest, HeadIsTheStartOfTheLogWithAMarkerWhenLonger) {
  test::TempDir dir;
  auto log = test::write_file(dir / "session.log", GetParam().content);
  auto head = installer::read_log_head(log, "\n[Výpis zkrácen]");
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(*head, GetParam().expected);
}

// In the last case the two-byte é begins at byte 16384, so the cut keeps only its first byte. That
// half becomes the replacement character EF BF BD, which keeps the text valid UTF-8 for the JSON
// answer.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LogHeadTest,
    testing::Values(LogHeadCase{"Empty", "", ""}, LogHeadCase{"Exact", std::string(16384, 'a'), std::string(16384, 'a')},
                    LogHeadCase{"OneMore", std::string(16384, 'a') + "b",
                                std::string(16384, 'a') + "\n[Výpis zkrácen]"},
                    LogHeadCase{"HeadNotTail", std::string(16384, 'a') + std::string(50000, 'z'),
                                std::string(16384, 'a') + "\n[Výpis zkrácen]"},
                    LogHeadCase{"CharacterCutAtTheLimit", std::string(16383, 'a') + "é",
                                std::string(16383, 'a') + "\xEF\xBF\xBD\n[Výpis zkrácen]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionSlotTest, SnapshotReadsTheLogAfreshAndIgnoresLinksAndMissingFiles) {
  begin("printf 'first\\n'");
  EXPECT_EQ(test::poll_until_ended().output, "first\n");
  // The session has ended, but its output is not stored: the next snapshot reads the file again
  // and cuts the 20000 bytes at 16384.
  test::write_file(log_, std::string(20000, 'x'));
  EXPECT_EQ(test::slot_view().output, std::string(16384, 'x') + "\n[Výpis zkrácen]");

  auto elsewhere = test::write_file(dir_ / "other.log", "not the session's log");
  std::filesystem::remove(log_);
  EXPECT_EQ(test::slot_view().output, "");
  // The link leads to a readable file whose text must not appear as the session's output.
  std::filesystem::create_symlink(elsewhere, log_);
  EXPECT_EQ(test::slot_view().output, "");
  std::filesystem::remove(log_);
  // Opening a FIFO for reading normally waits for a writer. A snapshot that did so would hang with
  // the slot locked.
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  EXPECT_EQ(test::slot_view().output, "");  // a FIFO neither blocks nor counts
}
}  // namespace
