// The Java probe: supervision with its time limit, the answer record, the log head and the command body.
#include "installer/session/probe.hpp"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/session/session.hpp"
#include "session_helpers.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
using testing::HasSubstr;

// session_timings() is shared by the whole process, so the Restore member keeps a limit shortened
// by one test from reaching the next.
class ProbeTest : public testing::Test {
 protected:
  test::Restore timings_ = test::default_session_timings();
  test::TempDir dir_;
  // Only a path: the file must not exist when the probe starts, because an existing log refuses
  // it.
  std::filesystem::path log_ = dir_ / "jvm-probe.log";
};

struct ProbeCase {
  const char* name;
  const char* script;
  // Empty when the child was ended by a signal and so has no exit code.
  std::optional<int> exit_code;
  bool success;
  std::string output;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ProbeCase& value, std::ostream* out) { *out << value.name; }

// Uses WithParamInterface because ProbeTest already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class ProbeOutcomeTest : public ProbeTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeOutcomeTest, AnswerFollowsTheExitStatus) {
  auto probe = installer::supervise_probe(test::shell(GetParam().script), log_, 3072);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_EQ(probe->exit_code, GetParam().exit_code);
  EXPECT_EQ(probe->success, GetParam().success);
  EXPECT_FALSE(probe->timed_out);
  // The shell script ignores the memory size, so this checks that the number is passed through to
  // the answer.
  EXPECT_EQ(probe->ram_mb, 3072u);
  EXPECT_EQ(probe->log_path, log_.string());
  EXPECT_EQ(probe->output, GetParam().output);
  EXPECT_GT(probe->pid, 0u);
  // The log must be readable and writable by its owner alone, mode 0600.
  EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Success shows that stderr and stdout land in one output in the order written. LongOutput turns
// 20,000 NUL bytes into "v" and expects the first 16,384 of them followed by the notice about
// shortening. In Signal the shell kills itself through its own process id.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ProbeOutcomeTest,
    testing::Values(ProbeCase{"Success", "echo 'openjdk version \"21\"' >&2; echo settings", 0, true,
                              "openjdk version \"21\"\nsettings\n"},
                    ProbeCase{"ExitCode", "echo broken; exit 3", 3, false, "broken\n"},
                    ProbeCase{"Signal", "kill -KILL $$", std::nullopt, false, ""},
                    ProbeCase{"LongOutput", "head -c 20000 /dev/zero | tr '\\000' 'v'", 0, true,
                              std::string(16384, 'v') + "\n[Výpis zkrácen; celý výstup v logu]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, ChildPastTheLimitIsKilledAndReportedTimedOut) {
  // Far below the 30 seconds of sleep, so the limit is certain to be reached, and the upper bound
  // of 5,000 ms proves that the probe did not wait for the child to finish.
  installer::session_timings().probe_limit = std::chrono::milliseconds(300);
  // exec puts sleep in the place of the shell, so the process id in the answer is that of the
  // sleeping process itself.
  auto probe = installer::supervise_probe(test::shell("echo waiting; exec sleep 30"), log_, 2048);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_TRUE(probe->timed_out);
  EXPECT_FALSE(probe->success);
  EXPECT_EQ(probe->exit_code, std::nullopt);
  EXPECT_GE(probe->duration_ms, 300u);
  EXPECT_LT(probe->duration_ms, 5000u);
  // Text written before the kill is still part of the answer.
  EXPECT_EQ(probe->output, "waiting\n");
  EXPECT_FALSE(test::process_exists(static_cast<pid_t>(probe->pid)));
  // Comparing the whole text fixes the member order and the null exit code. The log path is
  // inserted without escaping, so the temporary path must not need any in JSON.
  EXPECT_EQ(support::compact(installer::to_json(*probe)),
            R"({"pid":)" + std::to_string(probe->pid) + R"(,"exitCode":null,"success":false,"timedOut":true,"durationMs":)" +
                std::to_string(probe->duration_ms) + R"(,"ramMb":2048,"logPath":")" + log_.string() +
                R"(","output":"waiting\n"})");
}

TEST_F(ProbeTest, ExistingLogRefusesTheProbeWithoutRunningIt) {
  test::write_file(log_, "earlier");
  // The script would create this file, so its absence proves that the child never started.
  auto marker = dir_ / "ran";
  auto probe = installer::supervise_probe(test::shell("touch " + marker.string()), log_, 2048);
  ASSERT_FALSE(probe.has_value());
  // Error 17 is EEXIST on Linux.
  EXPECT_THAT(probe.error(), HasSubstr("(os error 17)"));
  EXPECT_EQ(test::read_file(log_), "earlier");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProbeTest, UninstalledReleaseIsReportedByThePlanAndNothingRuns) {
  // Never created, so the probe has to fail on the missing installation before it makes a log
  // folder.
  auto root = dir_ / "runtime";
  auto probe = installer::java_probe(root);
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error(), "Nejprve dokonči instalaci Minecraftu");
  EXPECT_FALSE(std::filesystem::exists(root / "logs"));
}

TEST_F(ProbeTest, CommandBodyIsRefusedWhileBusyAndClearsTheFlagItTook) {
  auto root = dir_ / "runtime";
  {
    // Holds the flag until the end of this block, which lets the call after it get past the busy
    // check.
    auto other = test::take_busy();
    auto refused = installer::java_probe_command(root);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Instalace nebo kontrola již probíhá");
    // The refused call must not clear a flag that somebody else holds.
    EXPECT_TRUE(installer::ACTIVE.load());
  }
  auto answered = installer::java_probe_command(root);
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), "Nejprve dokonči instalaci Minecraftu");
  // The command failed after taking the flag, so it has to be released on the error path as well.
  EXPECT_FALSE(installer::ACTIVE.load());
}
// The probe of an installed test release (the synthetic vendor world), with the managed Java replaced.
class JavaProbeOfInstalledRelease : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    world_.install();
  }
  // Overwrites the managed launcher with a shell script. The file needs the execute bit to be
  // started, hence the permissions set afterwards.
  void replace_java(const std::string& script) {
    auto java = test::write_file(world_.java_home / "bin/java", "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(java, std::filesystem::perms::owner_all);
  }
  // dir_ belongs to the base fixture, so it exists before this member is built and is removed
  // after it.
  test::VendorWorld world_{dir_.path()};
};

TEST_F(JavaProbeOfInstalledRelease, RunsTheManagedJavaWithTheSavedMemoryAndAFixedEnvironment) {
  world_.write_settings_ram(2048);
  // /proc/$$/environ holds the environment the script was started with, separated by NUL bytes, so
  // variables the shell sets later do not appear in it.
  replace_java("echo \"args: $*\"; tr '\\000' '\\n' < /proc/$$/environ; echo \"cwd: $(pwd -P)\"");
  auto answer = installer::java_probe_command(world_.root);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_EQ((*answer)["exitCode"], 0);
  EXPECT_EQ((*answer)["success"], true);
  EXPECT_EQ((*answer)["timedOut"], false);
  EXPECT_EQ((*answer)["ramMb"], 2048);
  // The saved 2048 becomes -Xmx2048m, and LANG=C is the whole environment. The canonical path
  // matches pwd -P even if the temporary folder is reached through a link.
  EXPECT_EQ((*answer)["output"], "args: -Xms256m -Xmx2048m -XshowSettings:vm -version\nLANG=C\ncwd: " +
                                     std::filesystem::canonical(world_.root / "game").string() + "\n");
  std::filesystem::path log = (*answer)["logPath"].get<std::string>();
  EXPECT_EQ(log.parent_path(), world_.root / "logs");
  // The number is the process id of this test program, which supervises the probe, not that of the
  // child.
  EXPECT_THAT(log.filename().string(), testing::MatchesRegex("jvm-probe-" + std::to_string(::getpid()) + "-[0-9]+\\.log"));
  std::vector<std::string> keys;
  for (const auto& item : answer->items()) keys.push_back(item.key());
  // A vector is compared, so the order of the members counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"pid", "exitCode", "success", "timedOut", "durationMs", "ramMb", "logPath",
                                            "output"}));
}

TEST_F(JavaProbeOfInstalledRelease, MachineJvmReportsItsSettingsAndVersion) {
  // Needs a Java 17 installed at this path. Only the launcher is replaced, so the plan still
  // passes although the JVM that answers is not Java 21.
  replace_java("exec /usr/lib/jvm/java-17-openjdk-amd64/bin/java \"$@\"");
  auto probe = installer::java_probe(world_.root);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_TRUE(probe->success) << probe->output;
  EXPECT_EQ(probe->exit_code, 0);
  EXPECT_THAT(probe->output, HasSubstr("VM settings:"));
  EXPECT_THAT(probe->output, HasSubstr("openjdk version \"17"));
}

TEST_F(JavaProbeOfInstalledRelease, ChangedReleaseFileFailsThePlanBeforeAnythingRuns) {
  world_.write_java("JAVA_VERSION=\"17.0.2\"", "17.0.2");
  auto probe = installer::java_probe(world_.root);
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error(), "Vyžaduje se Java 21");
  // The version is refused before the log folder is created.
  EXPECT_FALSE(std::filesystem::exists(world_.root / "logs"));
}
}  // namespace
