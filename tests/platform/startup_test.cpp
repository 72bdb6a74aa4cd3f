/*
 * Checks how the program starts up and how it ends when it can't. Fatal paths run in a child
 * process through gtest death tests, which compare the exit code and the text on stderr; the last
 * test starts the real binary instead. Faults are put in by swapping single steps of the default
 * startup, so everything else in lib::run stays real.
 */
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lib/app.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

const platform::AssetStore& hub_page_store();

namespace {
namespace fs = std::filesystem;

// An empty function or nullptr leaves the default step in place, so each test replaces just the
// step it wants to fail.
lib::Startup with(lib::ThreadRunner runner, std::function<config::AppContext(const platform::AssetStore&)> make) {
  lib::Startup startup = lib::default_startup();
  if (runner) startup.run_thread = std::move(runner);
  if (make) startup.make_context = std::move(make);
  return startup;
}

TEST(StartupDeathTest, ContextThreadThatCannotStartEndsWith101) {
  auto no_thread = [](std::size_t, std::function<void()>) -> support::Status {
    return support::fail("Resource temporarily unavailable (os error 11)");
  };
  // The pattern is anchored at both ends, so an extra line on stderr fails the test as well.
  EXPECT_EXIT(lib::run(hub_page_store(), with(no_thread, nullptr)), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os error 11\\)\n$");
}

TEST(StartupDeathTest, FailureInsideTheContextCreationEndsWith101) {
  auto throwing = [](const platform::AssetStore&) -> config::AppContext { throw std::runtime_error("out of memory"); };
  EXPECT_EXIT(lib::run(hub_page_store(), with(nullptr, throwing)), ::testing::ExitedWithCode(101),
              "^the generated application context panicked during its creation: out of memory\n$");
}

TEST(StartupDeathTest, ApplicationThatCannotBeBuiltEndsWith101) {
  // The guards must stay named locals: the death test's child takes over the environment as it is
  // at the EXPECT_EXIT below.
  auto display = test::scoped_env("DISPLAY", std::nullopt);
  auto wayland = test::scoped_env("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EXIT(lib::run(hub_page_store(), lib::default_startup()), ::testing::ExitedWithCode(101),
              "^error while building the application: cannot open a display for the window\n$");
}

TEST(Startup, ContextThreadGetsAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto ran = lib::run_on_thread(lib::context_stack_size, [&] {
    pthread_attr_t attributes;
    // ASSERT_EQ only leaves the lambda, not the test; stack then stays 0 and the size check at the
    // end fails too.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    other_thread = !pthread_equal(caller, pthread_self());
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(Startup, ImpossibleStackIsReportedNotIgnored) {
  bool ran_body = false;
  // One byte is below the smallest stack pthreads accepts, hence error 22, EINVAL on Linux.
  auto ran = lib::run_on_thread(1, [&] { ran_body = true; });
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().find("(os error 22)"), std::string::npos) << ran.error();
  EXPECT_FALSE(ran_body);
}

TEST(Startup, RealHubWithoutDisplayEndsWith101AndOneLine) {
  test::TempDir temp;
  support::ChildInvocation child_invocation;
  child_invocation.program = fs::path(BRIVEL_BINARY_DIR) / "brivel-hub";
  // HOME lies inside the temporary folder, so the .local check below looks at a place that belongs
  // to this test.
  child_invocation.env = {"HOME=" + temp.path().string(), "PATH=/usr/bin:/bin"};
  auto run = support::run_captured(child_invocation, {}, std::chrono::seconds(60));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status.code, 101);
  EXPECT_EQ(run->err, "error while building the application: cannot open a display for the window\n");
  EXPECT_FALSE(fs::exists(temp / ".local")) << "nothing was written before the failure";
}
}  // namespace
