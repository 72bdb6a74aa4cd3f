/*
 * Starts real programs, mostly small shell scripts, to pin down how children are launched, fed,
 * read, timed out and ended. Two helpers build the invocation. run_captured takes it through the
 * whole life of a child and returns output and status together, while Child leaves waiting and
 * killing to the caller, and OwnedChild ends its child when the owner goes. Scripts that could
 * hang get a time limit or a kill, and elapsed time is checked against 10 seconds where a child
 * would otherwise sleep for 30. Several tests read /proc and so need Linux.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

namespace {
using namespace std::chrono_literals;

support::ChildInvocation shell(std::string script, std::vector<std::string> env = {}) {
  support::ChildInvocation child_invocation;
  child_invocation.program = "/bin/sh";
  // args holds what follows the program name; the script is a single argument, so the shell does
  // all the splitting.
  child_invocation.args = {"-c", std::move(script)};
  child_invocation.env = std::move(env);
  return child_invocation;
}

support::ChildInvocation program(std::filesystem::path path, std::vector<std::string> args = {}) {
  support::ChildInvocation child_invocation;
  child_invocation.program = std::move(path);
  child_invocation.args = std::move(args);
  return child_invocation;
}

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
  auto run = support::run_captured(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->status.success());
  EXPECT_FALSE(run->timed_out);
}

TEST(RunCaptured, PassesExactlyTheGivenEnvironment) {
  // Set in this process only; it would turn up in the child's listing if the environment were
  // inherited.
  auto outer = test::scoped_env("BRIVEL_OUTER", "leaks");
  auto run = support::run_captured(shell("env", {"ONLY=this"}));
  ASSERT_TRUE(run) << run.error();
  EXPECT_NE(run->out.find("ONLY=this"), std::string::npos);
  EXPECT_EQ(run->out.find("BRIVEL_OUTER"), std::string::npos);
}

TEST(RunCaptured, WithEnvReplacesAnEarlierEntry) {
  auto env = support::with_env({"A=1", "LC_ALL=de_DE", "B=2"}, "LC_ALL", "C");
  // The old LC_ALL entry is dropped and the new one goes to the end, so the key occurs once.
  EXPECT_EQ(env, (std::vector<std::string>{"A=1", "B=2", "LC_ALL=C"}));
}

TEST(RunCaptured, FeedsLargeInputWhileReadingLargeOutput) {
  // Both directions exceed a pipe buffer: a sequential writer would deadlock.
  std::string input(1 << 20, 'z');
  auto run = support::run_captured(shell("cat; cat /dev/null >&2"), input, 20s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, input);
  EXPECT_TRUE(run->status.success());
}

TEST(RunCaptured, ChildThatIgnoresInputDoesNotKillUs) {
  // With SIGPIPE ignored, writing to a pipe nobody reads fails with EPIPE instead of ending the
  // test process.
  support::ignore_sigpipe();
  std::string input(1 << 20, 'z');
  // The script closes its input with up to 1 MiB unsent; the failed write must count as the end of
  // feeding, not as a failed run.
  auto run = support::run_captured(shell("exec 0<&-; printf done"), input, 20s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "done");
}

TEST(RunCaptured, KeepsOnlyTheCaptureLimitButDrainsTheRest) {
  // 300000 bytes overfill the pipe. If reading stopped at 1000, head would block, "tail" would
  // never be printed and the 20 second limit would strike.
  auto run = support::run_captured(shell("head -c 300000 /dev/zero; printf tail >&2"), {}, 20s, 1000);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.size(), 1000u);
  EXPECT_EQ(run->err, "tail");
  EXPECT_TRUE(run->status.success());
}

TEST(RunCaptured, KillsAtTheTimeLimitAndReaps) {
  auto started = std::chrono::steady_clock::now();
  // exec turns the shell into sleep, so the kill hits the sleeper itself. A separate sleep process
  // would survive the shell and keep the output pipe open.
  auto run = support::run_captured(shell("printf begun; exec sleep 30"), {}, 1000ms);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->status.signal, SIGKILL);
  EXPECT_EQ(run->out, "begun");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(RunCaptured, TimeLimitAlsoCoversAChildThatClosedItsOutputs) {
  // Both output pipes reach their end at once, so the limit has to cover the wait for the exit as
  // well as the reading.
  auto run = support::run_captured(shell("exec >&- 2>&-; exec sleep 30"), {}, 300ms);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->timed_out);
}

TEST(Spawn, MissingProgramFails) {
  test::TempDir dir;
  auto run = support::run_captured(program(dir / "absent"));
  ASSERT_FALSE(run);
  // The failed exec is reported as a spawn error with its errno text, not as a child that exited
  // with a code.
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

TEST(Spawn, OnlyStandardStreamsReachTheChild) {
  test::TempDir dir;
  auto open = support::open_file(dir / "held", O_WRONLY | O_CREAT);
  ASSERT_TRUE(open);
  // A high number that the child's own listing cannot reuse.
  support::Fd held(::fcntl(open->get(), F_DUPFD_CLOEXEC, 150));
  ASSERT_EQ(held.get(), 150);
  auto run = support::run_captured(shell("ls /proc/self/fd"));
  ASSERT_TRUE(run) << run.error();
  // The added newline lets the first line match too, and the newlines around the number keep 1150
  // from matching. Finding 2 afterwards shows that the listing itself worked.
  EXPECT_EQ(("\n" + run->out).find("\n150\n"), std::string::npos) << run->out;
  EXPECT_NE(("\n" + run->out).find("\n2\n"), std::string::npos) << run->out;
}

TEST(Spawn, ChildGetsDefaultSigpipeAndWorkingDirectory) {
  // An ignored signal stays ignored across exec, so spawn has to restore the default in the child.
  support::ignore_sigpipe();
  test::TempDir dir;
  auto child_invocation = shell("pwd; grep SigIgn /proc/self/status");
  child_invocation.cwd = dir.path();
  auto run = support::run_captured(child_invocation);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.substr(0, run->out.find('\n')), std::filesystem::canonical(dir.path()).string());
  // Bit 13 (SIGPIPE) of the ignored mask must be clear.
  std::string mask = run->out.substr(run->out.find(':') + 1);
  // The text after the colon starts with a tab, which stoull skips, and it stops at the newline.
  // SIGPIPE is 13, so the tested bit is 1 << 12, or 0x1000.
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Spawn, WaitTryWaitAndKill) {
  auto child = support::Child::spawn(program("/bin/sleep", {"30"}));
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  // The call succeeded but holds no status: the child is still running.
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill(SIGTERM));
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_TRUE(child->reaped());
  // Once reaped, the id may pass to another process, so kill must refuse instead of sending the
  // signal.
  EXPECT_FALSE(child->kill(SIGTERM));
}

// Neither waitable by us (no zombie left) nor alive.
void expect_gone(pid_t pid) {
  // waitpid fails with ECHILD when no such child is left to collect. Signal 0 only probes for
  // existence, and a zombie would still answer it. errno is read straight after the call it
  // belongs to.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(OwnedChild, AChildThatOutlivesItsOwnerIsKilledAndReaped) {
  auto spawned = support::Child::spawn(program("/bin/sleep", {"30"}));
  ASSERT_TRUE(spawned) << spawned.error();
  // Kept aside because the Child is moved into its owner below.
  pid_t pid = spawned->pid();
  auto started = std::chrono::steady_clock::now();
  { support::OwnedChild owner(std::move(*spawned)); }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  expect_gone(pid);
}

TEST(OwnedChild, AssigningOverAnOwnerEndsItsChild) {
  auto first = support::Child::spawn(program("/bin/sleep", {"30"}));
  auto second = support::Child::spawn(program("/bin/sleep", {"30"}));
  ASSERT_TRUE(first && second);
  pid_t first_pid = first->pid();
  pid_t second_pid = second->pid();
  {
    support::OwnedChild owner(std::move(*first));
    // The assignment must end the first child before taking over the second, and the emptied
    // temporary must not kill the second when it is destroyed.
    owner = support::OwnedChild(std::move(*second));
    expect_gone(first_pid);
    EXPECT_EQ(::kill(second_pid, 0), 0) << "the new child runs on";
  }
  expect_gone(second_pid);
}

TEST(OwnedChild, SendsTheGivenStopSignal) {
  test::TempDir dir;
  auto ready = dir / "ready";
  auto stopped = dir / "stopped";
  // The trap is set before "ready" appears, so a signal sent after that can't meet the default
  // action. The sleeps are short because a shell runs its trap only once the foreground command
  // has ended.
  auto spawned = support::Child::spawn(shell("trap ': > " + stopped.string() + "; exit 0' TERM; : > " +
                                             ready.string() + "; while :; do sleep 0.05; done"));
  ASSERT_TRUE(spawned) << spawned.error();
  pid_t pid = spawned->pid();
  {
    // Owned before the wait, so a failed assertion still ends the child.
    support::OwnedChild owner(std::move(*spawned), SIGTERM);
    // Up to 200 waits of 25 ms, about 5 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(std::filesystem::exists(ready));
  }
  EXPECT_TRUE(std::filesystem::exists(stopped)) << "the child saw SIGTERM, not SIGKILL";
  expect_gone(pid);
}

TEST(Spawn, OutputToAGivenDescriptor) {
  test::TempDir dir;
  auto out = support::open_file(dir / "log", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(out);
  auto child_invocation = shell("printf logged");
  child_invocation.stdout_mode = support::Stdio::fd;
  // Only the number is handed over; out keeps ownership and must stay open until the child has
  // started.
  child_invocation.stdout_fd = out->get();
  auto child = support::Child::spawn(child_invocation);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(test::read_file(dir / "log"), "logged");
}
}  // namespace
