/*
 * Runs the save, prepare and install commands on a runtime folder inside a temporary directory and
 * checks the JSON status, the error text and what is left on disk. The fixture first swaps tool
 * paths and environment variables, so results do not depend on the Java of the host. The install
 * tests also touch the installer's progress and busy flag, which live outside the fixture and so
 * outlast a single test.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/progress.hpp"
#include "lib/runtime_commands.hpp"
#include "platform/tools.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

namespace {
namespace fs = std::filesystem;

class RuntimeBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_.add(test::scoped_tool(&platform::ToolPaths::java_home, dir / "none"));
    seams_.add(test::scoped_tool(&platform::ToolPaths::df, dir / "none"));
    seams_.add(test::scoped_env("HOME", dir.path().c_str()));
    seams_.add(test::scoped_env("PATH", ""));
    seams_.add(test::scoped_env("JAVA_HOME", std::nullopt));
  }
  test::Seams seams_;
  test::TempDir dir;
  // Nothing creates this folder up front, so each test starts from a root that does not exist yet.
  fs::path root() const { return dir / "data/kormeda-runtime"; }
};

TEST_F(RuntimeBodiesTest, SaveRamCreatesRootAndWritesSettingsExactly) {
  auto status = lib::save_ram_command(root(), 2048);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["ramMb"], 2048);
  EXPECT_EQ((*status)["prepared"], false);
  EXPECT_EQ(test::read_file(root() / "settings.json"), "{\n  \"ramMb\": 2048\n}");
  for (const auto& entry : fs::directory_iterator(root())) EXPECT_EQ(entry.path().filename(), "settings.json");
}

TEST_F(RuntimeBodiesTest, SaveRamOverFolderFailsAndRemovesTemporary) {
  // A non-empty folder sits where the settings file belongs, so a finished file cannot be moved
  // over it.
  fs::create_directories(root() / "settings.json" / "inside");
  auto status = lib::save_ram_command(root(), 2048);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
  // Counting rules out a loop that passes on an empty folder: the blocking folder must remain,
  // alone.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(root())) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "settings.json");
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(RuntimeBodiesTest, PrepareOverPlainGameFileAnswersIoText) {
  test::write_file(root() / "game", "file");
  auto status = lib::prepare_command(root());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("(os error "), std::string::npos) << status.error();
  EXPECT_FALSE(fs::exists(root() / "java"));
}

TEST_F(RuntimeBodiesTest, PrepareReportsPreparedRoot) {
  auto status = lib::prepare_command(root());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["prepared"], true);
}

TEST_F(RuntimeBodiesTest, InstallWhileBusyLeavesProgressAlone) {
  installer::add_downloaded_bytes(1234);
  // The guard lives until the test ends, so the install call below meets a flag that is already
  // taken.
  auto busy = installer::BusyGuard::take("held by the test");
  ASSERT_TRUE(busy);
  auto status = lib::install_command(root());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Instalace již probíhá");
  EXPECT_EQ(installer::runtime_install_progress().downloaded_bytes, 1234u);
}

TEST_F(RuntimeBodiesTest, FailedInstallShowsInterruptedPhaseAndFreesTheFlag) {
  // Start from non-empty progress, so the checks below prove a reset: total must drop from 12 to
  // 0.
  installer::phase("Minecraft knihovny", 12);
  installer::progress_file("libraries/x.jar");
  test::write_file(root() / ".runtime.lock" / "blocker", "");  // a folder where the lock file belongs
  auto status = lib::install_command(root());
  ASSERT_FALSE(status);
  installer::Progress progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.phase, "Instalace přerušena");
  EXPECT_EQ(progress.total, 0u);
  EXPECT_EQ(progress.current, 0u);
  EXPECT_EQ(progress.file_name, "");
  EXPECT_FALSE(progress.remaining_bytes);
  EXPECT_FALSE(installer::ACTIVE.load());
}
}  // namespace
