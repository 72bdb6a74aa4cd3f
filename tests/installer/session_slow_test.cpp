// The real limits, once each: a test session ends "timedOut" after 60 s, a Java probe is killed at 30 s.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/session.hpp"
#include "platform/app.hpp"
#include "runtime/dir.hpp"
#include "session_helpers.hpp"
#include "world/temp_dir.hpp"

namespace {
// Runs the start command and the probe supervisor against children that sleep for 120 s, with the
// timings left as they are, and checks that the limit cuts the child off less than a second after
// it is due.
TEST(SessionLimits, TestSessionStillRunningAfterSixtySecondsEndsTimedOut) {
  test::TempDir data;
  auto root = data / "kormeda-runtime";
  test::write_file(root / "installed-release.json", R"({"version":"test-1.21.1-fabric-0.16.14"})");
  test::write_file(root / "game/versions/1.21.1/1.21.1.jar", "jar");
  auto java = test::write_file(root / "java/temurin-21/Contents/Home/bin/java", "#!/bin/sh\nexec sleep 120\n");
  std::filesystem::permissions(java, std::filesystem::perms::owner_all);
  platform::App app;
  app.data_dir = [&]() -> support::Result<std::filesystem::path> { return data.path(); };

  auto started = installer::session_start_command(runtime::root(app), false);
  ASSERT_TRUE(started.has_value()) << started.error();
  // Only the monitor thread watches: it must apply the limit by itself.
  ASSERT_TRUE(test::wait_until([] { return test::slot_view().phase != "running"; }, std::chrono::seconds(75)));
  auto ended = test::slot_view();
  EXPECT_EQ(ended.phase, "timedOut");
  // A child killed by a signal has no exit code, so the field stays empty.
  EXPECT_EQ(ended.exit_code, std::nullopt);
  EXPECT_GE(ended.duration_ms, 60000u);
  EXPECT_LT(ended.duration_ms, 61000u);
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST(SessionLimits, ProbeStillRunningAfterThirtySecondsIsKilled) {
  test::TempDir dir;
  // supervise_probe returns only once the probe is over, so this call itself blocks for about 30
  // s. exec makes the sleep the direct child, so the kill leaves no grandchild behind.
  auto probe = installer::supervise_probe(test::shell("exec sleep 120"), dir / "probe.log", 2048);
  ASSERT_TRUE(probe.has_value()) << probe.error();
  EXPECT_TRUE(probe->timed_out);
  EXPECT_EQ(probe->exit_code, std::nullopt);
  EXPECT_GE(probe->duration_ms, 30000u);
  EXPECT_LT(probe->duration_ms, 31000u);
}
}  // namespace
