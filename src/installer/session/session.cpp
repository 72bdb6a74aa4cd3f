/*
 * Keeps one session child at a time in a process-wide slot and records how it starts and ends.
 * record stores the child and raises the revision; the monitor thread and status calls then poll
 * it, or a stop ends it, and the end is written by finish, which also frees what the session holds
 * and raises the revision again. A game is asked to end and then watched in short looks, while a
 * test child is killed at once. Session does no locking itself, so its callers hold the slot's
 * lock. A changed revision tells a monitor or a waiting stop that its session is over.
 */
#include "installer/session/session.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/tools.hpp"
#include "support/err.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace installer {
namespace {
constexpr std::size_t log_head_bytes = 16384;
constexpr std::string_view session_log_marker = "\n[Výpis zkrácen]";
constexpr auto monitor_period = std::chrono::milliseconds(100);
constexpr auto stop_poll_period = std::chrono::milliseconds(100);
constexpr std::string_view monitor_thread_name = "kormeda-session-monitor";
// Thread names are cut to what the platform allows, not counting the terminator.
#if defined(__APPLE__)
constexpr std::size_t thread_name_limit = 63;
#else
// Linux refuses a longer name instead of cutting it. The monitor's name has 23 characters, so the
// thread is called "kormeda-session" there.
constexpr std::size_t thread_name_limit = 15;
#endif

template <typename T>
std::optional<T> as_optional(const std::optional<int>& value) {
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

void name_monitor_thread() {
  // A failure to name the thread does not matter to the session.
  std::string name(monitor_thread_name.substr(0, thread_name_limit));
#if defined(__APPLE__)
  (void)pthread_setname_np(name.c_str());
#else
  (void)pthread_setname_np(pthread_self(), name.c_str());
#endif
}

void monitor_loop(std::uint64_t revision) noexcept {
  try {
    name_monitor_thread();
    for (;;) {
      std::this_thread::sleep_for(monitor_period);
      // The guard lives for one pass and is gone before the next sleep, so other callers can take
      // the slot between two looks.
      auto guard = SESSION.lock();
      if (!guard) return;
      Session& session = **guard;
      // A monitor left over from an earlier session ends here instead of polling a child that is
      // not its own.
      if (session.revision() != revision || !session.has_child()) return;
      session.poll();
    }
  } catch (...) {
    // The slot's own mutex records a failure inside a locked pass; the thread just ends.
  }
}

// The exit status rule: "completed" only for an exit with code 0; the code only for an exit.
std::string_view phase_of(const support::ExitStatus& status) { return status.success() ? "completed" : "failed"; }
}  // namespace

SessionTimings& session_timings() {
  static SessionTimings timings;
  return timings;
}

std::uint64_t wall_ms() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  auto elapsed = std::chrono::steady_clock::now() - since;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

support::Result<std::string> read_log_head(const std::filesystem::path& path, std::string_view marker) {
  // O_NOFOLLOW and fstat on the opened file: a link or a swapped-in special file is refused, without a race
  // between a check and the open. O_NONBLOCK keeps a FIFO from blocking the open.
  auto fd = TRY(support::open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return support::fail(support::err::last_io());
  if (!S_ISREG(info.st_mode)) return support::fail(support::err::io(EINVAL));
  // One byte more than the limit is read just to learn whether the file goes on: 16384 bytes are
  // answered whole, while 16385 are cut back to 16384 and get the marker.
  auto bytes = TRY(support::read_fd(fd.get(), log_head_bytes + 1));
  bool longer = bytes.size() > log_head_bytes;
  if (longer) bytes.resize(log_head_bytes);
  // Decoding comes after the cut, so a character split by it becomes a replacement character and
  // the text stays valid UTF-8.
  std::string text = support::lossy_utf8(bytes);
  if (longer) text.append(marker);
  return text;
}

void Session::record(ProbeChild child, const std::filesystem::path& log_path, std::uint32_t ram_mb, bool game,
                     BusyGuard busy) {
  public_.phase = "running";
  public_.started_at_ms = wall_ms();
  public_.ended_at_ms.reset();
  public_.output.clear();
  public_.log_path = support::lossy_utf8(log_path.native());
  public_.error.reset();
  public_.pid = static_cast<std::uint32_t>(child.pid());
  public_.exit_code.reset();
  public_.ram_mb = ram_mb;
  // If the revision was 4, this session runs as 5 and finish makes it 6, which ends the monitor
  // and the waits that carry 5.
  public_.revision += 1;
  public_.duration_ms = 0;
  public_.game = game;
  child_.reset();  // a leftover child (never expected) is killed and reaped here
  child_.emplace(std::move(child));
  // From here the guard no longer clears the busy flag when it goes; holds_busy_ makes finish do
  // it.
  busy.release_ownership();
  holds_busy_ = true;
  started_ = std::chrono::steady_clock::now();
  log_file_ = log_path;
}

void Session::hold_runtime_lock(support::Fd lock) {
  runtime_lock_.reset();
  runtime_lock_.emplace(std::move(lock));
}

support::Result<support::Child> spawn_into_log(support::ChildInvocation command,
                                               const std::filesystem::path& log_path) {
  auto log = TRY(support::open_file(log_path, O_WRONLY | O_CREAT | O_EXCL, 0600));
  // A duplicate shares its file offset with the original, so normal and error output follow each
  // other in the log instead of overwriting. Close-on-exec keeps it out of other programs started
  // meanwhile.
  int duplicate = fcntl(log.get(), F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return support::fail(support::err::last_io());
  support::Fd log_for_errors(duplicate);
  command.stdin_mode = support::Stdio::null;
  command.stdout_mode = support::Stdio::fd;
  command.stdout_fd = log.get();
  command.stderr_mode = support::Stdio::fd;
  command.stderr_fd = log_for_errors.get();
  // Both descriptors close when this function returns, so the spawn has to happen while they are
  // still in scope.
  return support::Child::spawn(command);
}

support::Status Session::begin(support::ChildInvocation command, const std::filesystem::path& log_path,
                               std::uint32_t ram_mb, BusyGuard busy) {
  if (child_) return support::fail("Testovací relace již běží");
  auto child = TRY(spawn_into_log(std::move(command), log_path));
  record(ProbeChild(std::move(child)), log_path, ram_mb, false, std::move(busy));
  return {};
}

void Session::finish(std::string_view phase, std::optional<int> exit_code, std::optional<std::string> error) {
  // The child goes first, so that whoever gets the busy flag or the runtime lock next does not
  // find it still running.
  child_.reset();
  if (holds_busy_) {
    release_busy();
    holds_busy_ = false;
  }
  runtime_lock_.reset();
  public_.phase = std::string(phase);
  public_.exit_code = as_optional<std::int32_t>(exit_code);
  public_.error = std::move(error);
  public_.ended_at_ms = wall_ms();
  // Freezes the duration while the start time is still known; snapshot counts on only as long as a
  // child is held.
  public_.duration_ms = started_ ? elapsed_ms(*started_) : 0;
  started_.reset();
  public_.revision += 1;
  // Stops still waiting need not sign off one by one: the raised revision makes check_stop answer
  // true to each of them.
  open_stop_waits_ = 0;
  pending_stop_.reset();
}

void Session::finish_by_status(const support::ExitStatus& status, std::optional<std::string_view> phase) {
  // Without a given phase the exit decides, so code 0 gives "completed". A stop's reason replaces
  // that phase, but the exit code is kept either way.
  finish(phase.value_or(phase_of(status)), status.code, std::nullopt);
}

void Session::poll() {
  if (!child_ || open_stop_waits_ > 0) return;
  auto exited = child_->try_wait();
  if (!exited) {
    // A child whose state cannot be read is given up: the session ends as failed with that error
    // and finish drops the child.
    finish("failed", std::nullopt, exited.error());
    return;
  }
  if (*exited) {
    finish_by_status(**exited);
    return;
  }
  // Games have no limit. For a test child, stop does not reach its waiting loop, because
  // begin_stop kills and reaps at once. If that fails the child stays held and the next poll tries
  // again.
  if (!public_.game && started_ &&
      std::chrono::steady_clock::now() - *started_ >= session_timings().test_session_limit) {
    (void)stop("timedOut");
  }
}

support::Status Session::stop(std::string_view reason) {
  auto wait = TRY(begin_stop(reason));
  if (!wait) return {};
  for (;;) {
    auto over = TRY(check_stop(*wait));
    if (over) return {};
    std::this_thread::sleep_for(stop_poll_period);
  }
}

support::Result<std::optional<StopWait>> Session::begin_stop(std::string_view reason) {
  if (!child_) return std::nullopt;
  // A wait past its deadline is not joined; the stop goes on and sends a new request with a new
  // deadline.
  if (pending_stop_ && std::chrono::steady_clock::now() < pending_stop_->deadline) {
    // The request is out already: wait with that stop, so the end is recorded with its reason however
    // soon the game has ended.
    open_stop_waits_ += 1;
    return *pending_stop_;
  }
  auto exited = TRY(child_->try_wait());
  if (exited) {
    // The child ended before this stop asked for it, so it keeps its own outcome: an exit with
    // code 0 is "completed", not the stop's reason.
    finish_by_status(*exited);
    return std::nullopt;
  }
  if (public_.game) return request_game_stop(reason);
  TRY(stop_test(reason));
  return std::nullopt;
}

support::Result<std::optional<StopWait>> Session::request_game_stop(std::string_view reason) {
  support::ChildInvocation kill_invocation;
  kill_invocation.program = platform::tools().kill;
  kill_invocation.args = {"-TERM", std::to_string(child_->pid())};
  kill_invocation.env = support::current_environment();
  auto kill = TRY(support::Child::spawn(kill_invocation));
  // This waits for the kill program, not for the game, so the slot is locked only briefly.
  auto kill_status = TRY(kill.wait());
  if (!kill_status.success()) {
    // The request failed: one look whether the game has ended anyway.
    auto exited = TRY(child_->try_wait());
    if (!exited) return support::fail(std::string(game_still_running));
    finish_by_status(*exited, reason);
    return std::nullopt;
  }
  // Counted only after the request went out, because a count above zero makes poll leave the child
  // alone. With the default 8 s and a look every 100 ms, a stop gets about 80 looks.
  open_stop_waits_ += 1;
  pending_stop_ = StopWait{public_.revision, std::chrono::steady_clock::now() + session_timings().game_stop_wait,
                           std::string(reason)};
  return *pending_stop_;
}

support::Result<bool> Session::check_stop(const StopWait& wait) {
  // Compared before the child is touched: a wait for revision 5 that finds 6 must not act on a
  // child recorded later.
  if (public_.revision != wait.revision || !child_) return true;
  auto exited = child_->try_wait();
  if (!exited) {
    close_stop_wait();
    return std::unexpected(exited.error());
  }
  if (*exited) {
    finish_by_status(**exited, wait.reason);
    return true;
  }
  // The deadline comes after the look at the child, so a game that ended during the last sleep
  // still counts as stopped.
  if (std::chrono::steady_clock::now() >= wait.deadline) {
    close_stop_wait();
    return support::fail(std::string(game_still_running));
  }
  return false;
}

void Session::close_stop_wait() {
  if (open_stop_waits_ > 0) open_stop_waits_ -= 1;
  // Several stops can share one request. When the last one gives up, poll watches the child again
  // and a later stop starts afresh.
  if (open_stop_waits_ == 0) pending_stop_.reset();
}

support::Status Session::stop_test(std::string_view reason) {
  auto killed = child_->kill(SIGKILL);
  if (!killed) {
    // The kill may have failed because the child had already ended, so its error is answered only
    // if the child still runs.
    auto exited = TRY(child_->try_wait());
    if (!exited) return std::unexpected(killed.error());
    finish_by_status(*exited, reason);
    return {};
  }
  // Blocks with the slot locked, which is acceptable only because SIGKILL cannot be caught or
  // ignored.
  auto status = TRY(child_->wait());
  finish_by_status(status, reason);
  return {};
}

SessionView Session::snapshot() const {
  SessionView view = public_;
  if (view.phase.empty()) view.phase = "idle";
  if (child_) view.duration_ms = started_ ? elapsed_ms(*started_) : 0;
  if (log_file_) {
    // An unreadable log leaves the output empty rather than failing the whole status.
    if (auto head = read_log_head(*log_file_, session_log_marker)) view.output = std::move(*head);
  }
  return view;
}

// Never deleted, so the detached monitor can still lock it while the process is exiting.
SessionSlot& SESSION = *new SessionSlot();

support::Result<SessionGuard> session_lock() {
  auto guard = SESSION.lock();
  if (!guard) return support::fail(std::string(session_unavailable));
  return std::move(*guard);
}

support::Result<SessionView> runtime_session_status() {
  auto guard = TRY(session_lock());
  guard->poll();
  return guard->snapshot();
}

support::Result<SessionView> stop_session(std::string_view reason) {
  std::optional<StopWait> wait;
  for (bool first = true;; first = false) {
    // The guard below ends with each pass, so this sleep runs with the slot unlocked. The first
    // pass skips it and sends the request without delay.
    if (!first) std::this_thread::sleep_for(stop_poll_period);
    auto guard = TRY(session_lock());
    Session& session = *guard;
    if (first) {
      auto begun = TRY(session.begin_stop(reason));
      if (!begun) return session.snapshot();
      wait = std::move(begun);
    }
    auto over = TRY(session.check_stop(*wait));
    if (over) return session.snapshot();
  }
}

support::Status monitor_session(Session& session) {
  // The revision is read here under the caller's lock; read inside the thread, it could already be
  // that of a later session.
  auto started = support::start_detached([revision = session.revision()] { monitor_loop(revision); });
  if (!started) (void)session.stop("stopped");
  return started;
}
}  // namespace installer
