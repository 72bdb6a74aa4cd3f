/*
 * Starts child processes with posix_spawn, wires their standard streams, and signals and reaps
 * them. A child's pid may be waited for or signalled only until it is reaped, so `Child` records
 * the reaping and refuses both afterwards, while `OwnedChild` stops and reaps a child that is
 * still held when its owner goes away. `run_captured` builds on this: one poll loop feeds the
 * input and collects both outputs, then the exit status is fetched, all under one optional
 * deadline.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "support/err.hpp"
#include "support/result.hpp"

extern char** environ;

namespace support {
namespace {
struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is created, so a child started by another thread at the same
  // moment cannot inherit an end and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(err::last_io());
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every way out.
struct SpawnObjects {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnObjects() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnObjects() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Connects one standard stream of the child; `parent_end` receives our side of a pipe.
Status connect_stream(SpawnObjects& objects, int target, Stdio mode, int given_fd, bool child_reads, Fd& parent_end,
                      std::vector<Fd>& child_ends) {
  switch (mode) {
    case Stdio::null:
      if (posix_spawn_file_actions_addopen(&objects.actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0))
        return fail(err::last_io());
      return {};
    case Stdio::fd:
      if (given_fd < 0) return fail(err::io(EBADF));
      // dup2 onto the standard number clears close-on-exec for the child only.
      if (int rc = posix_spawn_file_actions_adddup2(&objects.actions, given_fd, target)) return fail(err::io(rc));
      return {};
    case Stdio::pipe: {
      auto pipe = TRY(make_pipe());
      Fd& child_end = child_reads ? pipe.read : pipe.write;
      if (int rc = posix_spawn_file_actions_adddup2(&objects.actions, child_end.get(), target)) return fail(err::io(rc));
      // The pending dup2 action knows the child's end by number, so that end moves to `child_ends`
      // and stays open until the spawn is done.
      parent_end = std::move(child_reads ? pipe.write : pipe.read);
      child_ends.push_back(std::move(child_end));
      return {};
    }
  }
  return {};
}

// Fills at most one field: exit(3) gives code 3, death by SIGKILL gives signal 9.
ExitStatus decode(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void short_pause() {
  timespec pause{0, 5'000'000};
  nanosleep(&pause, nullptr);
}
}  // namespace

// Process-wide: writing to a pipe nobody reads then fails with EPIPE instead of ending the hub.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action{};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

Result<Child> Child::spawn(const ChildInvocation& invocation) {
  SpawnObjects objects;
  Child child;
  // Our copies of the child's pipe ends live until this function returns. If they stayed open
  // longer, reading the child's output would never reach end of file.
  std::vector<Fd> child_ends;
  // File actions run in the child in the order they are added, so the streams are connected before
  // descriptors from 3 up are closed. Standard input has no descriptor to pass on, so `Stdio::fd`
  // fails here with EBADF.
  TRY(connect_stream(objects, 0, invocation.stdin_mode, -1, true, child.stdin_, child_ends));
  TRY(connect_stream(objects, 1, invocation.stdout_mode, invocation.stdout_fd, false, child.stdout_, child_ends));
  TRY(connect_stream(objects, 2, invocation.stderr_mode, invocation.stderr_fd, false, child.stderr_, child_ends));
  if (invocation.cwd) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&objects.actions, invocation.cwd->c_str())) return fail(err::io(rc));
  }
  // Descriptors the hub itself inherited without close-on-exec must not reach the child either.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&objects.actions, 3)) return fail(err::io(rc));
  // The hub ignores SIGPIPE and may block signals in threads; the child starts with the defaults.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&objects.attr, &defaults);
  posix_spawnattr_setsigmask(&objects.attr, &empty);
  posix_spawnattr_setflags(&objects.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = invocation.program.string();
  std::vector<char*> argv{program.data()};
  // posix_spawn takes pointers to mutable characters, so arguments and environment are copied. The
  // copies must stay alive and unchanged until the call, as `argv` and `envp` point into them.
  std::vector<std::string> args = invocation.args;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = invocation.env;
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // There is no PATH search, and the environment is exactly `invocation.env`. The error is the
  // return value, not errno.
  if (int rc = posix_spawn(&pid, program.c_str(), &objects.actions, &objects.attr, argv.data(), envp.data())) {
    return fail(err::io(rc));
  }
  child.pid_ = pid;
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), stdin_(std::move(other.stdin_)), stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {
  // The moved-from object must not wait for or signal a process that now belongs to another.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  pid_ = other.pid_;
  reaped_ = other.reaped_;
  stdin_ = std::move(other.stdin_);
  stdout_ = std::move(other.stdout_);
  stderr_ = std::move(other.stderr_);
  other.pid_ = -1;
  return *this;
}

Child::~Child() = default;

// An empty optional means the child is still running. Once a status has been handed out, later
// calls fail with ECHILD.
Result<std::optional<ExitStatus>> Child::try_wait() {
  if (reaped_ || pid_ < 0) return fail(err::io(ECHILD));
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(err::last_io());
  if (got == 0) return std::optional<ExitStatus>();
  reaped_ = true;
  return std::optional<ExitStatus>(decode(status));
}

Result<ExitStatus> Child::wait() {
  if (reaped_ || pid_ < 0) return fail(err::io(ECHILD));
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(err::last_io());
  reaped_ = true;
  return decode(status);
}

Status Child::kill(int signal) {
  // A reaped pid may already belong to another process.
  if (reaped_ || pid_ < 0) return fail(err::io(ESRCH));
  if (::kill(pid_, signal) != 0) return fail(err::last_io());
  return {};
}

OwnedChild& OwnedChild::operator=(OwnedChild&& other) noexcept {
  if (this != &other) {
    // The child held so far is stopped and reaped before its pid is overwritten; the self-check
    // above keeps an assignment to itself from killing its own child.
    release();
    child_ = std::move(other.child_);
    stop_signal_ = other.stop_signal_;
  }
  return *this;
}

OwnedChild::~OwnedChild() { release(); }

void OwnedChild::release() noexcept {
  if (child_.pid() <= 0 || child_.reaped()) return;
  // A child that has already ended is reaped here without a signal; otherwise it is signalled, and
  // the wait blocks until it has ended.
  auto exited = child_.try_wait();
  if (exited && *exited) return;
  (void)child_.kill(stop_signal_);
  (void)child_.wait();
}

Result<Captured> run_captured(ChildInvocation invocation, std::string_view input,
                              std::optional<std::chrono::milliseconds> timeout, std::size_t capture_limit) {
  ignore_sigpipe();
  using clock = std::chrono::steady_clock;
  const bool limited = timeout.has_value();
  // Taken before the spawn, so starting the child counts against the limit too.
  const clock::time_point deadline = clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  if (!input.empty()) invocation.stdin_mode = Stdio::pipe;
  invocation.stdout_mode = Stdio::pipe;
  invocation.stderr_mode = Stdio::pipe;
  auto spawned = TRY(Child::spawn(invocation));
  Child& child = spawned;
  Captured captured;

  Fd& in = child.stdin_pipe();
  // A blocking write could deadlock: we would wait for room in the pipe while the child waits for
  // us to read its output.
  if (in) set_nonblocking(in.get());
  std::string_view pending = input;
  // With nothing to send, closing the pipe at once gives the child end of file.
  if (in && pending.empty()) in = Fd();

  auto remaining_ms = [&]() -> int {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    // The cap keeps the value within int; a longer wait just goes round the loop again. With
    // 300000 ms left poll waits 60000, with 250 ms left it waits 250.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
  };
  auto expired = [&] { return limited && clock::now() >= deadline; };
  auto kill_at_limit = [&]() -> Result<Captured> {
    captured.timed_out = true;
    (void)child.kill(SIGKILL);
    // Grandchildren may keep the pipes open: stop reading before reaping.
    child.stdout_pipe() = Fd();
    child.stderr_pipe() = Fd();
    in = Fd();
    auto status = TRY(child.wait());
    captured.status = status;
    return captured;
  };

  char buffer[64 * 1024];
  auto drain = [&](Fd& fd, std::string& into) -> Status {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return {};
      int saved = errno;
      fd = Fd();
      return fail(err::io(saved));
    }
    if (got == 0) {
      fd = Fd();
      return {};
    }
    // Bytes past the limit are read and dropped, so the child never blocks on a full pipe. With a
    // limit of 10, 8 bytes kept and 5 read, 2 are appended.
    std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got), capture_limit - std::min(capture_limit, into.size()));
    into.append(buffer, keep);
    return {};
  };

  // A stream leaves the loop when its descriptor is closed. Output ends only when every holder of
  // the write end has closed it, so the loop can outlast the child itself.
  while (child.stdout_pipe() || child.stderr_pipe() || in) {
    if (expired()) return kill_at_limit();
    pollfd fds[3];
    int count = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (child.stdout_pipe()) { out_index = count; fds[count++] = {child.stdout_pipe().get(), POLLIN, 0}; }
    if (child.stderr_pipe()) { err_index = count; fds[count++] = {child.stderr_pipe().get(), POLLIN, 0}; }
    if (in) { in_index = count; fds[count++] = {in.get(), POLLOUT, 0}; }
    int ready = ::poll(fds, static_cast<nfds_t>(count), remaining_ms());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(err::last_io());
    }
    // Any event counts, not just POLLIN: a hang-up has to reach the read that finds end of file.
    if (out_index >= 0 && fds[out_index].revents) {
      TRY(drain(child.stdout_pipe(), captured.out));
    }
    if (err_index >= 0 && fds[err_index].revents) {
      TRY(drain(child.stderr_pipe(), captured.err));
    }
    if (in_index >= 0 && fds[in_index].revents) {
      ssize_t written = ::write(in.get(), pending.data(), std::min<std::size_t>(pending.size(), 64 * 1024));
      if (written > 0) pending.remove_prefix(static_cast<std::size_t>(written));
      // A child that stops reading (EPIPE) simply does not get the rest.
      if ((written < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) in = Fd();
    }
  }

  // Both outputs have ended; the child may still be running.
  if (!limited) {
    auto status = TRY(child.wait());
    captured.status = status;
    return captured;
  }
  // waitpid has no time-out, so the exit is polled for every 5 ms until the deadline.
  while (true) {
    auto status = TRY(child.try_wait());
    if (status) {
      captured.status = *status;
      return captured;
    }
    if (expired()) return kill_at_limit();
    short_pause();
  }
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

std::vector<std::string> with_env(std::vector<std::string> env, std::string_view key, std::string_view value) {
  std::string prefix = std::string(key) + "=";
  // The "=" in the prefix spares longer names, and duplicates all go: setting A to 4 in {A=1,
  // AB=2, A=3} gives {AB=2, A=4}.
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}
}  // namespace support
