// The Java probe: supervision with its time limit, the answer record, the log head and the command body.
#include "installer/probe.hpp"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/session.hpp"
#include "session_helpers.hpp"
#include "support/json.hpp"
#include "support/temp_dir.hpp"

namespace {
using testing::HasSubstr;

class ProbeTest : public testing::Test {
 protected:
  void SetUp() override { installer::session_timings() = {}; }
  test::TempDir dir_;
  std::filesystem::path log_ = dir_ / "jvm-probe.log";
};

struct ProbeCase {
  const char* name;
  const char* script;
  std::optional<int> exit_code;
  bool success;
  std::string output;
};
void PrintTo(const ProbeCase& value, std::ostream* out) { *out << value.name; }

class ProbeOutcomeTest : public ProbeTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeOutcomeTest, AnswerFollowsTheExitStatus) {
  auto probe = installer::supervise_probe(test::shell(GetParam().script), log_, 3072);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_EQ(probe->exit_code, GetParam().exit_code);
  EXPECT_EQ(probe->success, GetParam().success);
  EXPECT_FALSE(probe->timed_out);
  EXPECT_EQ(probe->ram_mb, 3072u);
  EXPECT_EQ(probe->log_path, log_.string());
  EXPECT_EQ(probe->output, GetParam().output);
  EXPECT_GT(probe->pid, 0u);
  EXPECT_EQ(std::filesystem::status(log_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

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
  installer::session_timings().probe_limit = std::chrono::milliseconds(300);
  auto probe = installer::supervise_probe(test::shell("echo waiting; exec sleep 30"), log_, 2048);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_TRUE(probe->timed_out);
  EXPECT_FALSE(probe->success);
  EXPECT_EQ(probe->exit_code, std::nullopt);
  EXPECT_GE(probe->duration_ms, 300u);
  EXPECT_LT(probe->duration_ms, 5000u);
  EXPECT_EQ(probe->output, "waiting\n");
  EXPECT_FALSE(test::process_exists(static_cast<pid_t>(probe->pid)));
  EXPECT_EQ(support::compact(installer::to_json(*probe)),
            R"({"pid":)" + std::to_string(probe->pid) + R"(,"exitCode":null,"success":false,"timedOut":true,"durationMs":)" +
                std::to_string(probe->duration_ms) + R"(,"ramMb":2048,"logPath":")" + log_.string() +
                R"(","output":"waiting\n"})");
}

TEST_F(ProbeTest, ExistingLogRefusesTheProbeWithoutRunningIt) {
  test::write_file(log_, "earlier");
  auto marker = dir_ / "ran";
  auto probe = installer::supervise_probe(test::shell("touch " + marker.string()), log_, 2048);
  ASSERT_FALSE(probe.has_value());
  EXPECT_THAT(probe.error(), HasSubstr("(os error 17)"));
  EXPECT_EQ(test::read_file(log_), "earlier");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProbeTest, UninstalledReleaseIsReportedByThePlanAndNothingRuns) {
  auto root = dir_ / "runtime";
  auto probe = installer::java_probe(root);
  ASSERT_FALSE(probe.has_value());
  EXPECT_EQ(probe.error(), "Nejprve dokonči instalaci Minecraftu");
  EXPECT_FALSE(std::filesystem::exists(root / "logs"));
}

TEST_F(ProbeTest, CommandBodyIsRefusedWhileBusyAndClearsTheFlagItTook) {
  auto root = dir_ / "runtime";
  {
    auto other = test::take_busy();
    auto refused = installer::java_probe_command(root);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Instalace nebo kontrola již probíhá");
    EXPECT_TRUE(installer::ACTIVE.load());
  }
  auto answered = installer::java_probe_command(root);
  ASSERT_FALSE(answered.has_value());
  EXPECT_EQ(answered.error(), "Nejprve dokonči instalaci Minecraftu");
  EXPECT_FALSE(installer::ACTIVE.load());
}
}  // namespace
