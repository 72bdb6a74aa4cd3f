#pragma once
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/result.hpp"

namespace support {
// How a child's standard stream is connected.
enum class Stdio { null, pipe, fd };

struct ChildInvocation {
  std::filesystem::path program{};     // run as given (no PATH search)
  std::vector<std::string> args{};     // argv[1..]; argv[0] is the program
  std::vector<std::string> env{};      // "KEY=VALUE": the child's whole environment
  std::optional<std::filesystem::path> cwd{};
  Stdio stdin_mode = Stdio::null;
  Stdio stdout_mode = Stdio::null;
  Stdio stderr_mode = Stdio::null;
  int stdout_fd = -1;  // with Stdio::fd
  int stderr_fd = -1;  // with Stdio::fd
};

struct ExitStatus {
  std::optional<int> code;    // set when the child exited
  std::optional<int> signal;  // set when a signal ended it
  bool success() const { return code == 0; }
};

// A child started with posix_spawn; only the three standard streams reach it.
// Destroying a Child neither kills nor reaps it; OwnedChild does.
class Child {
 public:
  static Result<Child> spawn(const ChildInvocation& invocation);
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const { return pid_; }
  Fd& stdin_pipe() { return stdin_; }
  Fd& stdout_pipe() { return stdout_; }
  Fd& stderr_pipe() { return stderr_; }
  // Reaps the child when it has ended; empty while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  Result<ExitStatus> wait();
  Status kill(int signal);
  bool reaped() const { return reaped_; }

 private:
  Child() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
  Fd stdin_, stdout_, stderr_;
};

// The owner of one spawned child. Destroying it while the child has not been reaped sends `stop_signal` (SIGKILL
// unless given) and waits for the child; failures of both are ignored.
class OwnedChild {
 public:
  explicit OwnedChild(Child child, int stop_signal = SIGKILL) : child_(std::move(child)), stop_signal_(stop_signal) {}
  OwnedChild(OwnedChild&&) noexcept = default;
  OwnedChild& operator=(OwnedChild&& other) noexcept;
  ~OwnedChild();

  pid_t pid() const { return child_.pid(); }
  // The child's pipes (empty handles where its stream was not a pipe).
  Fd& stdin_pipe() { return child_.stdin_pipe(); }
  Fd& stdout_pipe() { return child_.stdout_pipe(); }
  Fd& stderr_pipe() { return child_.stderr_pipe(); }
  // Reaps the child when it has exited; empty while it runs.
  Result<std::optional<ExitStatus>> try_wait() { return child_.try_wait(); }
  Result<ExitStatus> wait() { return child_.wait(); }
  Status kill(int signal) { return child_.kill(signal); }

 private:
  void release() noexcept;
  Child child_;
  int stop_signal_;
};

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed with SIGKILL at the limit
};

// Runs a child to its end: writes `input` to its standard input (then closes it), reads both outputs
// with poll (each kept up to `capture_limit` bytes, the rest drained), and kills it at the time limit.
Result<Captured> run_captured(ChildInvocation invocation, std::string_view input = {},
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                              std::size_t capture_limit = 16 * 1024 * 1024);

// The hub's own environment as "KEY=VALUE" entries.
std::vector<std::string> current_environment();
// `env` with KEY set to VALUE (replacing an earlier entry of KEY).
std::vector<std::string> with_env(std::vector<std::string> env, std::string_view key, std::string_view value);

// Ignores SIGPIPE for the whole process (idempotent); a write to a closed pipe or socket then fails with EPIPE.
// Children get the default action back at spawn.
void ignore_sigpipe();
}  // namespace support
