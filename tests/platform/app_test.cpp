#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/app.hpp"

namespace {
struct EnvCase {
  const char* xdg;
  const char* home;
  const char* expected;  // nullptr: "unknown path"
};

class DataDirTest : public ::testing::TestWithParam<EnvCase> {};

void set_or_unset(const char* name, const char* value) {
  if (value) setenv(name, value, 1); else unsetenv(name);
}

TEST_P(DataDirTest, FollowsXdgRules) {
  const EnvCase& c = GetParam();
  set_or_unset("XDG_DATA_HOME", c.xdg);
  set_or_unset("HOME", c.home);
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
