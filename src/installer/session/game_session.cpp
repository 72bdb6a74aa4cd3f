/*
 * Starts the game as a child process and hands it to the session slot, holding the session lock
 * throughout so that two starts cannot both pass the check for a running game. Output copying is
 * set up before the arguments are sent, and the child, busy flag and runtime lock move to the
 * session only once the arguments are written.
 */
#include "installer/session/game_session.hpp"

#include <utility>

#include "installer/launch/launch_args.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace installer {
support::Result<SessionView> start_game(const LaunchPlan& plan, const GameFolder& game, const std::string& arguments,
                                        std::shared_ptr<const std::string> token, BusyGuard& busy, support::Fd& lock) {
  auto slot = TRY(session_lock());
  Session& session = *slot;
  session.poll();
  if (session.has_child()) return support::fail("Herní relace již běží");
  support::ChildInvocation invocation{.program = plan.java,
                                      .args = {"@/dev/fd/0"},
                                      .env = {"LANG=en_US.UTF-8"},
                                      .cwd = plan.game_dir,
                                      .stdin_mode = support::Stdio::pipe,
                                      .stdout_mode = support::Stdio::pipe,
                                      .stderr_mode = support::Stdio::pipe};
  auto spawned = TRY(support::Child::spawn(invocation));
  ProbeChild child(std::move(spawned));  // killed and reaped on every way out below
  if (!child.stdout_pipe()) return support::fail("Chybí výstup hry");
  TRY(copy_output(std::move(child.stdout_pipe()), game.log, token));
  if (!child.stderr_pipe()) return support::fail("Chybí chybový výstup hry");
  TRY(copy_output(std::move(child.stderr_pipe()), game.log, token));
  if (!child.stdin_pipe()) return support::fail("Chybí vstup spouštěče");
  TRY(support::write_all(child.stdin_pipe().get(), arguments));
  // Closes the write end. Java would otherwise wait for more arguments, as it sees the end of the
  // file only then.
  child.stdin_pipe() = support::Fd();
  session.record(std::move(child), game.log_path, plan.check.ram_mb, true, std::move(busy));
  session.hold_runtime_lock(std::move(lock));
  // The busy flag and lock already belong to the session here, so a failure no longer leaves them
  // with the caller.
  TRY(monitor_session(session));
  return session.snapshot();
}
}  // namespace installer
