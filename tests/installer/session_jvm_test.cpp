// JVM test sessions started through the start command: the embedded probe class run by the machine's
// OpenJDK 17 (standing in for the managed Java 21 through a wrapper script), and the start's refusals.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/session/probe_class.hpp"
#include "installer/session/session.hpp"
#include "installer/session/session_start.hpp"
#include "platform/app.hpp"
#include "runtime/dir.hpp"
#include "session_helpers.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"

namespace {
using testing::HasSubstr;
using testing::MatchesRegex;

// Starts sessions through the start command against an installation laid out in a temporary data
// folder, with a shell script written where the managed Java belongs. A started session is
// followed through the status command or snapshots of the slot until its phase leaves "running".
// The slot and the busy flag belong to the whole process, so cases compare revisions with an
// earlier reading, and the teardown kills a child that is still recorded. A case must lay out the
// files before it starts a session, because the start refuses a root without them.
constexpr const char* system_java = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";

class TestSessionStart : public testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads data_ when it is called. root_ on the next line must name the folder that
    // runtime::root derives from this path, since the start looks there for the files the cases
    // write.
    app_.data_dir = [this]() -> support::Result<std::filesystem::path> { return data_.path(); };
    root_ = data_ / "kormeda-runtime";
  }

  // The files by which the test release counts as installed, with `java_script` as the managed Java.
  void install(const std::string& java_script) {
    test::write_file(root_ / "installed-release.json", R"({"version":"test-1.21.1-fabric-0.16.14"})");
    test::write_file(root_ / "game/versions/1.21.1/1.21.1.jar", "jar");
    auto java = test::write_file(root_ / "java/temurin-21/Contents/Home/bin/java", "#!/bin/sh\n" + java_script + "\n");
    std::filesystem::permissions(java, std::filesystem::perms::owner_all);
  }
  // exec replaces the shell, so the recorded pid is the JVM's own and a kill reaches it directly.
  // The quoted "$@" hands the arguments on unsplit.
  void install_system_java() { install(std::string("exec ") + system_java + " \"$@\""); }
  void TearDown() override { test::end_recorded_child(); }

  support::OrderedJson start(bool fail) {
    auto answer = installer::session_start_command(runtime::root(app_), fail);
    // A fatal assertion cannot be used in a function that returns a value, so a refusal is
    // recorded here and an empty JSON goes back to the caller.
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? *answer : support::OrderedJson();
  }

  // Polls through the status command until the session has ended.
  support::OrderedJson status_until_ended(std::chrono::seconds limit) {
    support::OrderedJson view;
    // An error answer ends the wait as well; the view then stays at the last one that was
    // answered.
    EXPECT_TRUE(test::wait_until(
        [&] {
          auto answer = installer::session_status_command();
          if (!answer) return true;
          view = *answer;
          return view["phase"] != "running";
        },
        limit));
    return view;
  }

  test::Restore timings_ = test::default_session_timings();
  test::TempDir data_;
  std::filesystem::path root_;
  platform::App app_;
  // The slot's revision when the case began: earlier cases of this process have moved it on.
  const std::uint64_t base_ = test::slot_view().revision;
};

// Builds the log text expected up to a given heartbeat: heartbeats(3) is the start line followed
// by Heartbeat 1, 2 and 3, each ending in a newline.
std::string heartbeats(int count) {
  std::string lines = "KORMEDA JVM session test started (not Minecraft)\n";
  for (int i = 1; i <= count; ++i) lines += "Heartbeat " + std::to_string(i) + "\n";
  return lines;
}

TEST_F(TestSessionStart, ProbeClassRunsTwentyHeartbeatsAndCompletes) {
  install_system_java();
  auto running = start(false);
  EXPECT_EQ(running["phase"], "running");
  // Recording the child moves the revision by one and its end by one more, hence base_ + 1 here
  // and base_ + 2 below.
  EXPECT_EQ(running["revision"], base_ + 1);
  EXPECT_EQ(running["game"], false);
  EXPECT_EQ(running["ramMb"], 4096);
  EXPECT_TRUE(installer::ACTIVE.load());
  std::filesystem::path log = running["logPath"].get<std::string>();
  EXPECT_EQ(log.filename(), "session.log");
  EXPECT_EQ(log.parent_path().parent_path(), root_ / "logs");
  EXPECT_THAT(log.parent_path().filename().string(),
              MatchesRegex("session-" + std::to_string(::getpid()) + "-[0-9]+"));

  auto class_file = log.parent_path() / "KormedaSessionProbe.class";
  auto bytes = installer::session_probe_class();
  EXPECT_EQ(test::read_file(class_file), std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  for (const auto& file : {class_file, log}) {
    // The mask limits the comparison to the mode bits; owner read and write alone means 0600, so
    // neither file is open to group or others.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << file;
  }

  auto ended = status_until_ended(std::chrono::seconds(60));
  EXPECT_EQ(ended["phase"], "completed");
  EXPECT_EQ(ended["exitCode"], 0);
  EXPECT_EQ(ended["revision"], base_ + 2);
  EXPECT_EQ(ended["output"], heartbeats(20) + "KORMEDA JVM session test completed\n");
  EXPECT_GE(ended["durationMs"].get<std::uint64_t>(), 20000u);
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(TestSessionStart, FailModeEndsFailedWithSevenAfterThreeHeartbeats) {
  install_system_java();
  start(true);
  // No status requests here: the monitor thread records the end by itself.
  ASSERT_TRUE(test::wait_until([] { return test::slot_view().phase != "running"; }, std::chrono::seconds(30)));
  auto ended = test::slot_view();
  EXPECT_EQ(ended.phase, "failed");
  EXPECT_EQ(ended.exit_code, 7);
  EXPECT_EQ(ended.output, heartbeats(3) + "Intentional test failure\n");
  EXPECT_GE(ended.duration_ms, 3000u);
  // The upper bound lies below the 20 s of a full run, so the run must have broken off early.
  EXPECT_LT(ended.duration_ms, 20000u);
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(TestSessionStart, JavaGetsTheFixedCommandLineEnvironmentAndFolder) {
  // /proc/$$/environ holds the environment the shell was started with, separated by NUL bytes that
  // tr turns into newlines. Reading it there leaves out variables the shell sets for itself, such
  // as PWD.
  install("echo \"args: $*\"; tr '\\000' '\\n' < /proc/$$/environ; echo \"cwd: $(pwd -P)\"");
  test::write_file(root_ / "settings.json", R"({"ramMb": 2048})");
  auto running = start(true);
  std::filesystem::path folder = std::filesystem::path(running["logPath"].get<std::string>()).parent_path();
  auto ended = status_until_ended(std::chrono::seconds(10));
  EXPECT_EQ(ended["phase"], "completed");
  EXPECT_EQ(ended["ramMb"], 2048);
  // The comparison is exact: LANG=C alone between the other two lines shows that no other variable
  // was passed on, and -Xmx2048m comes from the saved 2048. pwd -P prints the path without links,
  // so the expected folder is made canonical too.
  EXPECT_EQ(ended["output"], "args: -Xms256m -Xmx2048m -cp " + folder.string() + " KormedaSessionProbe fail\nLANG=C\ncwd: " +
                                 std::filesystem::canonical(root_ / "game").string() + "\n");
}

TEST_F(TestSessionStart, SecondStartWhileRunningIsRefusedWithoutTouchingTheBusyFlag) {
  install("exec sleep 30");
  auto first = start(false);
  auto second = installer::session_start_command(runtime::root(app_), false);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Testovací relace již běží");
  // The flag still belongs to the first session; a refusal that cleared it would let an
  // installation run beside that session.
  EXPECT_TRUE(installer::ACTIVE.load());
  auto status = installer::session_status_command();
  EXPECT_EQ((*status)["revision"], first["revision"]);
  EXPECT_EQ((*status)["phase"], "running");
  installer::shutdown_session();
  EXPECT_EQ(test::slot_view().phase, "stopped");
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST_F(TestSessionStart, BackToBackSessionsGetTheirOwnFolders) {
  install("echo ran");
  std::vector<std::filesystem::path> folders;
  for (int run = 0; run < 2; ++run) {
    auto running = start(false);
    folders.push_back(std::filesystem::path(running["logPath"].get<std::string>()).parent_path());
    auto ended = status_until_ended(std::chrono::seconds(10));
    EXPECT_EQ(ended["phase"], "completed");
    EXPECT_EQ(ended["output"], "ran\n");
  }
  ASSERT_EQ(folders.size(), 2u);
  // Both folder names carry the same process id, so the number after it has to tell the runs
  // apart.
  EXPECT_NE(folders[0], folders[1]);
  for (const auto& folder : folders) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "KormedaSessionProbe.class")) << folder;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "session.log")) << folder;
  }
}

struct RefusalCase {
  const char* name;
  bool installed;
  const char* settings;  // nullptr: no settings.json
  bool busy_taken;
  bool root_known;
  const char* message;
};
void PrintTo(const RefusalCase& value, std::ostream* out) { *out << value.name; }

class TestSessionRefusal : public TestSessionStart, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TestSessionRefusal, RefusedStartLeavesTheSlotAndTheFlagAsTheyWere) {
  const auto& param = GetParam();
  if (param.installed) install("exit 0");
  if (param.settings) test::write_file(root_ / "settings.json", param.settings);
  // Replacing data_dir after install leaves the files in place, so the unknown root alone causes
  // the refusal.
  if (!param.root_known) app_.data_dir = []() -> support::Result<std::filesystem::path> { return support::fail("unknown path"); };
  std::optional<installer::BusyGuard> other_taker;
  if (param.busy_taken) other_taker.emplace(test::take_busy());
  const std::uint64_t before = test::slot_view().revision;

  auto answer = installer::session_start_command(runtime::root(app_), false);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), param.message);
  // The flag must read as before: still taken when other_taker holds it, free otherwise. A refused
  // start may neither release another holder's flag nor keep one of its own.
  EXPECT_EQ(installer::ACTIVE.load(), param.busy_taken);
  EXPECT_EQ(test::slot_view().revision, before);
  // No logs folder means the refusal came before the session folder was created.
  EXPECT_FALSE(std::filesystem::exists(root_ / "logs"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, TestSessionRefusal,
    testing::Values(RefusalCase{"NotInstalled", false, nullptr, false, true, "Nejprve dokonči instalaci"},
                    RefusalCase{"SavedRamAboveTheLaunchLimit", true, R"({"ramMb": 16384})", false, true,
                                "Neplatná uložená RAM"},
                    RefusalCase{"BusyFlagTaken", true, nullptr, true, true,
                                "Instalace, kontrola nebo relace již probíhá"},
                    RefusalCase{"RootUnknown", true, nullptr, false, false, "unknown path"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TestSessionStart, SpawnFailureReleasesTheBusyFlagAndKeepsTheWrittenFiles) {
  install("exit 0");
  // Owner read alone takes away the execute bit, so the exec fails with EACCES, which is 13 on
  // Linux.
  std::filesystem::permissions(root_ / "java/temurin-21/Contents/Home/bin/java", std::filesystem::perms::owner_read);
  const std::uint64_t before = test::slot_view().revision;
  auto answer = installer::session_start_command(runtime::root(app_), false);
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), HasSubstr("(os error 13)"));
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_EQ(test::slot_view().revision, before);
  int folders = 0;
  // The session folder and the probe class are written before the spawn and stay behind when it
  // fails, so one folder is found.
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "logs")) {
    ++folders;
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "KormedaSessionProbe.class"));
  }
  EXPECT_EQ(folders, 1);
}
}  // namespace
