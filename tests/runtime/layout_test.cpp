/*
 * Runs one parameterised test over a table that pairs Layout path functions with the relative name
 * expected from them. For a row the accessor is called twice on one root in a fresh temporary
 * folder: first with nothing below it, where it has to give root plus name, then with a symlink
 * planted at the name's first component, where it has to fail. A separate test hands join a name
 * that climbs out of the root. Errors are compared by exact text, so rewording a message breaks
 * these tests.
 */
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/layout.hpp"
#include "world/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {
using Accessor = std::function<support::Result<fs::path>(const runtime::Layout&)>;

struct AccessorCase {
  const char* label;
  // Filled with a pointer to a member function; std::function invokes it on the Layout it is
  // given.
  Accessor path;
  std::string name;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const AccessorCase& c, std::ostream* os) { *os << c.label; }

class LayoutPathTest : public ::testing::TestWithParam<AccessorCase> {};

// Each named path is its own name below the root, joined by the safe-join rule: a link on the way is refused.
TEST_P(LayoutPathTest, JoinsItsNameAndRefusesALinkOnTheWay) {
  const auto& c = GetParam();
  test::TempDir dir;
  const runtime::Layout layout(dir.path());
  auto joined = c.path(layout);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, dir.path() / c.name);

  // "game/mods" is cut to "game"; in "logs" find gives npos and substr keeps the whole name.
  const std::string first = c.name.substr(0, c.name.find('/'));
  fs::create_directory(dir.path() / "elsewhere");
  // The target is a real folder inside the root, so being a link is the sole ground for refusal.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / first);
  auto linked = c.path(layout);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Symbolický odkaz v instalační cestě");
}

INSTANTIATE_TEST_SUITE_P(
    Named, LayoutPathTest,
    ::testing::Values(AccessorCase{"logs", &runtime::Layout::logs_path, "logs"},
                      AccessorCase{"java", &runtime::Layout::java_path, "java"},
                      AccessorCase{"game", &runtime::Layout::game_path, "game"},
                      AccessorCase{"mods", &runtime::Layout::mods_path, "game/mods"},
                      AccessorCase{"ostrale", &runtime::Layout::ostrale_path, "ostrale"},
                      AccessorCase{"ostrale_game", &runtime::Layout::ostrale_game_path, "ostrale/game"},
                      AccessorCase{"managed_java_tree", &runtime::Layout::managed_java_tree_path, "java/temurin-21"},
                      AccessorCase{"managed_java_home", &runtime::Layout::managed_java_home_path,
                                   "java/temurin-21/Contents/Home"},
                      AccessorCase{"managed_java", &runtime::Layout::managed_java_path,
                                   "java/temurin-21/Contents/Home/bin/java"},
                      AccessorCase{"installed_release", &runtime::Layout::installed_release_path,
                                   "installed-release.json"},
                      AccessorCase{"ostrale_ready", &runtime::Layout::ostrale_ready_path, "ostrale/ready"},
                      AccessorCase{"lock", &runtime::Layout::lock_path, ".runtime.lock"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LayoutJoin, RefusesANameThatLeavesTheRoot) {
  test::TempDir dir;
  // "logs" cancels the first "..", and the second one steps above the root.
  auto joined = runtime::Layout(dir.path()).join("logs/../../outside");
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), "Nepovolená cesta");
}
}  // namespace
