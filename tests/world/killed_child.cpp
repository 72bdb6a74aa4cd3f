#include "world/killed_child.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "support/process.hpp"
#include "world/time.hpp"

namespace test {
void kill_child_at_hold(HttpsServer& server, const std::string& child_test, const std::string& config_variable,
                        const std::filesystem::path& config, const std::function<bool()>& before_kill) {
  auto child = support::Child::spawn(
      {.program = "/proc/self/exe",
       .args = {"--gtest_filter=" + child_test, "--gtest_also_run_disabled_tests"},
       .env = support::with_env(support::current_environment(), config_variable, config.string())});
  ASSERT_TRUE(child) << child.error();
  const bool reached = server.wait_for_hold(std::chrono::seconds(120));
  const bool ready = !reached || !before_kill || wait_until(before_kill, std::chrono::seconds(30));
  ASSERT_TRUE(child->kill(SIGKILL));
  auto ended = child->wait();
  server.release_hold();
  ASSERT_TRUE(reached) << "the child never reached the held request";
  ASSERT_TRUE(ready) << "the held child never got to where it was to be killed";
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal, SIGKILL);
}
}  // namespace test
