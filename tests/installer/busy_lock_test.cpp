/*
 * Checks the two guards against overlapping work: a flag inside the process, taken through
 * BusyGuard, and a lock on .runtime.lock that other processes see too. The flag tests follow
 * ownership through refusal, exceptions, moves and hand-over. The lock tests hold the descriptor
 * from lock_runtime, assign an empty Fd to let it go, and probe the file from the same process or
 * through the flock tool. The flag is shared by the whole test process, so each flag test has to
 * leave it clear.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "installer/busy.hpp"
#include "installer/lock.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {
constexpr const char* held = "Herní prostředí právě používá jiný proces";

TEST(BusyFlag, SecondTakerGetsItsOwnMessage) {
  auto first = installer::BusyGuard::take("Instalace již probíhá");
  ASSERT_TRUE(first);
  EXPECT_TRUE(installer::ACTIVE.load());
  // The caller's own text comes back as the error, so different operations can explain the same
  // conflict in their own words.
  auto second = installer::BusyGuard::take("runtime_busy");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "runtime_busy");
  EXPECT_TRUE(installer::ACTIVE.load()) << "a refused taker leaves the flag alone";
  first->release();
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_TRUE(installer::BusyGuard::take("x"));
  EXPECT_FALSE(installer::ACTIVE.load()) << "a temporary guard releases at once";
}

TEST(BusyFlag, ReleasedOnExceptionAndAfterMove) {
  try {
    auto guard = installer::BusyGuard::take("busy");
    ASSERT_TRUE(guard);
    // Unwinding destroys the guard before the handler runs, so the flag must already be clear
    // after the catch.
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(installer::ACTIVE.load());
  {
    // Declared outside the inner block so that it outlives the guard it is moved from; the flag is
    // then read between the two destructions.
    std::optional<installer::BusyGuard> moved;
    {
      auto guard = installer::BusyGuard::take("busy");
      ASSERT_TRUE(guard);
      moved.emplace(std::move(*guard));
    }
    EXPECT_TRUE(installer::ACTIVE.load()) << "the moved-from guard does not release";
  }
  EXPECT_FALSE(installer::ACTIVE.load());
}

TEST(BusyFlag, HandedOverFlagStaysTakenUntilTheNewOwnerReleases) {
  {
    auto guard = installer::BusyGuard::take("busy");
    ASSERT_TRUE(guard);
    // After this the guard's destructor must not clear the flag. Whoever takes over has to call
    // release_busy, or later takers stay refused.
    guard->release_ownership();
  }
  EXPECT_TRUE(installer::ACTIVE.load());
  EXPECT_FALSE(installer::BusyGuard::take("busy"));
  installer::release_busy();
  EXPECT_TRUE(installer::BusyGuard::take("busy"));
}

TEST(RuntimeLock, SecondOpenInTheSameProcessIsRefusedUntilClosed) {
  test::TempDir dir;
  // Neither folder exists yet, so lock_runtime has to create both levels.
  fs::path root = dir / "data" / "kormeda-runtime";
  auto first = installer::lock_runtime(root);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(::fcntl(first->get(), F_GETFD) & FD_CLOEXEC);
  // A classic fcntl record lock belongs to the process and would let this second call through; the
  // refusal needs a lock tied to the open file.
  auto second = installer::lock_runtime(root);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), held);
  *first = support::Fd();
  EXPECT_TRUE(installer::lock_runtime(root));
  EXPECT_TRUE(fs::is_regular_file(root / ".runtime.lock"));
  EXPECT_EQ(fs::file_size(root / ".runtime.lock"), 0u);
}

TEST(RuntimeLock, NeverTruncatesAndNewFileIsPrivate) {
  test::TempDir dir;
  test::write_file(dir / ".runtime.lock", "kept");
  // The returned descriptor is a temporary, so the lock is gone again at the end of this
  // statement.
  ASSERT_TRUE(installer::lock_runtime(dir.path()));
  EXPECT_EQ(test::read_file(dir / ".runtime.lock"), "kept");
  test::TempDir fresh;
  ASSERT_TRUE(installer::lock_runtime(fresh.path()));
  struct stat info{};
  ASSERT_EQ(::stat((fresh / ".runtime.lock").c_str(), &info), 0);
  // The mask covers the group and other bits; any of them set would open the lock file to other
  // users.
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

// With -n flock gives up at once instead of waiting, and -E makes it exit with 75 on a conflict.
// If it gets the lock it runs true and exits with 0, so the two answers cannot be confused.
support::ChildInvocation flock_probe(const fs::path& file) {
  support::ChildInvocation child_invocation;
  child_invocation.program = "/usr/bin/flock";
  child_invocation.args = {"-n", "-E", "75", file.string(), "true"};
  return child_invocation;
}

TEST(RuntimeLock, OtherProcessesAreRefusedWhileHeld) {
  test::TempDir dir;
  auto lock = installer::lock_runtime(dir.path());
  ASSERT_TRUE(lock) << lock.error();
  auto refused = support::run_captured(flock_probe(dir / ".runtime.lock"));
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_EQ(refused->status.code, 75);
  *lock = support::Fd();
  auto free = support::run_captured(flock_probe(dir / ".runtime.lock"));
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ(free->status.code, 0);
}

TEST(RuntimeLock, ChildrenDoNotInheritTheLock) {
  test::TempDir dir;
  auto lock = installer::lock_runtime(dir.path());
  ASSERT_TRUE(lock);
  support::ChildInvocation child_invocation;
  child_invocation.program = "/bin/sleep";
  // Long enough to be still running when the probe looks at the lock.
  child_invocation.args = {"30"};
  auto child = support::Child::spawn(child_invocation);
  ASSERT_TRUE(child) << child.error();
  // With the hub's descriptor closed, only a leaked copy in the child could still hold the lock.
  *lock = support::Fd();
  auto probe = support::run_captured(flock_probe(dir / ".runtime.lock"));
  (void)child->kill(SIGKILL);
  (void)child->wait();
  // Checked after the kill and wait, so a failed probe does not leave the sleeping child behind.
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status.code, 0);
}

TEST(RuntimeLock, RootThatIsAFileFailsWithIoText) {
  test::TempDir dir;
  test::write_file(dir / "root", "x");
  auto lock = installer::lock_runtime(dir / "root");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error().find("(os error "), std::string::npos) << lock.error();
}

TEST(RuntimeLock, LinkedLockFileIsRefused) {
  test::TempDir dir;
  // The link's target exists, so following it would work; the refusal can come only from the link
  // itself.
  test::write_file(dir / "elsewhere", "");
  fs::create_symlink(dir / "elsewhere", dir / ".runtime.lock");
  EXPECT_EQ(installer::lock_runtime(dir.path()).error(), "Symbolický odkaz v instalační cestě");
}
}  // namespace
