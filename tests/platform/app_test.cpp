/*
 * Checks which data folder the platform picks from XDG_DATA_HOME and HOME, one table row at a
 * time. Both variables are changed through guards that live until the end of the test body, so the
 * folder must be asked for after both are set. An unset, empty or relative XDG value falls back to
 * .local/share under an absolute HOME.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app.hpp"
#include "world/seams.hpp"

namespace {
struct EnvCase {
  const char* xdg;
  const char* home;
  const char* expected;  // nullptr: "unknown path"
};

class DataDirTest : public ::testing::TestWithParam<EnvCase> {};

// The variable set to `value`, or removed when it is null, for the scope.
test::Restore set_or_unset(const char* name, const char* value) {
  // Null and "" differ: null removes the variable, while "" leaves it set but empty.
  return test::scoped_env(name, value ? std::optional<std::string>(value) : std::nullopt);
}

TEST_P(DataDirTest, FollowsXdgRules) {
  const EnvCase& c = GetParam();
  auto xdg = set_or_unset("XDG_DATA_HOME", c.xdg);
  auto home = set_or_unset("HOME", c.home);
  auto dir = platform::default_data_dir();
  if (c.expected) {
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.expected);
  } else {
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "unknown path");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DataDirTest,
    ::testing::Values(EnvCase{"/x/data", "/home/p", "/x/data/net.kormeda.hub"},
                      EnvCase{nullptr, "/home/p", "/home/p/.local/share/net.kormeda.hub"},
                      EnvCase{"", "/home/p", "/home/p/.local/share/net.kormeda.hub"},
                      EnvCase{"relative/data", "/home/p", "/home/p/.local/share/net.kormeda.hub"},
                      EnvCase{nullptr, nullptr, nullptr},
                      EnvCase{nullptr, "relative", nullptr}));
}  // namespace
