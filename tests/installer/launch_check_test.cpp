// The launch check: its answer record and the installation it verifies.
#include "installer/session/launch_check.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "session_helpers.hpp"
#include "support/json.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
// Compares the serialised text, because comparing parsed objects would not notice keys in another
// order.
TEST(LaunchCheckRecord, KeysAppearInTheirFixedOrder) {
  installer::LaunchCheck check;
  check.minecraft = "1.21.1";
  check.fabric = "0.16.14";
  check.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
  check.ram_mb = 4096;
  check.java_version = "21.0.7";
  check.classpath_entries = 71;
  check.arm64_native_jars = 6;
  check.checked_assets = 3911;
  check.jvm_argument_count = 9;
  check.game_argument_count = 31;
  check.authentication_required = true;
  EXPECT_EQ(support::compact(installer::to_json(check)),
            R"({"minecraft":"1.21.1","fabric":"0.16.14","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",)"
            R"("ramMb":4096,"javaVersion":"21.0.7","classpathEntries":71,"arm64NativeJars":6,"checkedAssets":3911,)"
            R"("jvmArgumentCount":9,"gameArgumentCount":31,"authenticationRequired":true})");
}

TEST(LaunchCheckBody, BrokenTestReleaseAnswersThePlanMessageAndClearsTheFlag) {
  test::TempDir dir;
  auto home = test::scoped_env("HOME", dir.path().string());  // no official launcher profile
  // The runtime folder is not created, so the check stops at the missing installation before any
  // file is verified.
  auto answer = installer::launch_check_command(dir / "runtime");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Nejprve dokonči instalaci Minecraftu");
  // A failed check must release the flag too; left set, it would make the next check answer that
  // one is already running.
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST(LaunchCheckBody, RefusedWhileBusy) {
  test::TempDir dir;
  // Holds the busy state until the end of the test, as a running installation would.
  auto other = test::take_busy();
  auto answer = installer::launch_check_command(dir / "runtime");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Instalace nebo kontrola již probíhá");
  // The refused call must not clear a flag that belongs to the other holder.
  EXPECT_TRUE(installer::ACTIVE.load());
}
TEST(LaunchCheckBody, InstalledTestReleaseAnswersItsSummary) {
  test::TempDir dir;
  // HOME points into the temporary folder, so a launcher profile of the person running the tests
  // cannot change the answer.
  auto home = test::scoped_env("HOME", dir.path().string());  // no official launcher profile
  test::VendorWorld world(dir.path());
  world.install();
  auto answer = installer::launch_check_command(world.root);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["minecraft"], "1.21.1");
  EXPECT_EQ((*answer)["fabric"], "0.16.14");
  EXPECT_EQ((*answer)["mainClass"], "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ((*answer)["javaVersion"], "21.0.7");
  // The counts are taken from the world, so they follow its contents when libraries or assets are
  // added there, while versions and the main class are fixed text.
  EXPECT_EQ((*answer)["classpathEntries"], world.expected_classpath.size());
  EXPECT_EQ((*answer)["arm64NativeJars"], world.arm64_natives);
  EXPECT_EQ((*answer)["checkedAssets"], world.asset_objects);
  EXPECT_EQ((*answer)["authenticationRequired"], true);
  EXPECT_FALSE(installer::ACTIVE.load());
}
}  // namespace
