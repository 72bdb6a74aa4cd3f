/*
 * Starts a private dbus-daemon and reads its address from the pipe up to the newline; a failed
 * spawn leaves the address empty.
 */
#include "world/session_bus.hpp"

#include <signal.h>
#include <unistd.h>

namespace test {
SessionBus::SessionBus() {
  support::ChildInvocation child_invocation;
  child_invocation.program = "/usr/bin/dbus-daemon";
  // With --nofork the spawned child remains the daemon itself, so daemon_ holds the right process.
  child_invocation.args = {"--session", "--nofork", "--print-address=1"};
  child_invocation.env = {"PATH=/usr/bin:/bin"};
  child_invocation.stdout_mode = support::Stdio::pipe;
  auto child = support::Child::spawn(child_invocation);
  if (!child) return;
  daemon_.emplace(std::move(*child), SIGTERM);
  char c;
  while (::read(daemon_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') address_ += c;
}
}  // namespace test
