#include "installer/session/game_session.hpp"

#include <utility>

#include "installer/launch/launch_args.hpp"
#include "support/process.hpp"

namespace installer {
support::Result<SessionView> start_game(const LaunchPlan& plan, const GameFolder& game, const std::string& arguments,
                                        std::shared_ptr<const std::string> token, BusyGuard& busy, support::Fd& lock) {
  auto slot = session_lock();
  if (!slot) return std::unexpected(slot.error());
  Session& session = **slot;
  session.poll();
  if (session.has_child()) return support::fail("Herní relace již běží");
  support::ChildInvocation invocation{.program = plan.java,
                                      .args = {"@/dev/fd/0"},
                                      .env = {"LANG=en_US.UTF-8"},
                                      .cwd = plan.game_dir,
                                      .stdin_mode = support::Stdio::pipe,
                                      .stdout_mode = support::Stdio::pipe,
                                      .stderr_mode = support::Stdio::pipe};
  auto spawned = support::Child::spawn(invocation);
  if (!spawned) return std::unexpected(spawned.error());
  ProbeChild child(std::move(*spawned));  // killed and reaped on every way out below
  if (!child.stdout_pipe()) return support::fail("Chybí výstup hry");
  if (auto copying = copy_output(std::move(child.stdout_pipe()), game.log, token); !copying)
    return std::unexpected(copying.error());
  if (!child.stderr_pipe()) return support::fail("Chybí chybový výstup hry");
  if (auto copying = copy_output(std::move(child.stderr_pipe()), game.log, token); !copying)
    return std::unexpected(copying.error());
  if (!child.stdin_pipe()) return support::fail("Chybí vstup spouštěče");
  if (auto written = support::write_all(child.stdin_pipe().get(), arguments); !written)
    return std::unexpected(written.error());
  child.stdin_pipe() = support::Fd();
  session.record(std::move(child), game.log_path, plan.check.ram_mb, true, std::move(busy));
  session.hold_runtime_lock(std::move(lock));
  if (auto monitored = monitor_session(session); !monitored) return std::unexpected(monitored.error());
  return session.snapshot();
}
}  // namespace installer
