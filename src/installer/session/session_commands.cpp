/*
 * Turns the typed results of the session and diagnostics functions into what a command answers: a
 * failure text passes through unchanged and a record becomes JSON. The commands differ only in the
 * function they call, so the rules of a session stay with the slot.
 */
#include "installer/busy.hpp"
#include "installer/commands.hpp"
#include "installer/session/launch_check.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/session.hpp"
#include "installer/session/session_start.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
constexpr std::string_view check_busy = "Instalace nebo kontrola již probíhá";

template <typename Record>
CommandResult answer(const support::Result<Record>& result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}

// The diagnostics run while the body holds the busy flag, which is cleared on every way out.
template <typename Body>
CommandResult with_busy_flag(Body&& body) {
  TRY(BusyGuard::take(check_busy));
  return answer(body());
}
}  // namespace

CommandResult java_probe_command(const runtime::Layout& layout) {
  return with_busy_flag([&] { return java_probe(layout); });
}

CommandResult launch_check_command(const runtime::Layout& layout) {
  return with_busy_flag([&] { return launch_check(layout); });
}

// Blocks until the game has ended or its wait has run out, so the caller should be a thread that
// may wait.
CommandResult session_stop_command() { return answer(stop_session("stopped")); }

CommandResult session_start_command(const support::Result<runtime::Layout>& layout, bool fail) {
  return answer(runtime_session_start(layout, fail));
}

CommandResult session_status_command() { return answer(runtime_session_status()); }

// There is nobody left to answer, so a failed stop is dropped and does not hold up the exit.
void shutdown_session() { (void)stop_session("stopped"); }
}  // namespace installer
