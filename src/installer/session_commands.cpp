/*
 * Answers status and stop from the shared session slot, while the Java probe, the launch check and
 * the session start answer that they are not available.
 */
#include "installer/commands.hpp"
#include "installer/session.hpp"
#include "support/unavailable.hpp"

namespace installer {
namespace {
template <typename Record>
CommandResult answer(const support::Result<Record>& result) {
  if (!result) return std::unexpected(result.error());
  return to_json(*result);
}
}  // namespace

CommandResult java_probe_command(const std::filesystem::path&) { return support::not_available("runtime_java_probe"); }
CommandResult launch_check_command(const std::filesystem::path&) {
  return support::not_available("runtime_launch_check");
}

CommandResult session_stop_command() {
  // One guard covers both the stop and the snapshot, so the answered view belongs to the session
  // that was stopped.
  auto guard = session_lock();
  if (!guard) return std::unexpected(guard.error());
  if (auto stopped = (*guard)->stop("stopped"); !stopped) return std::unexpected(stopped.error());
  return to_json((*guard)->snapshot());
}

CommandResult session_start_command(const platform::App&, bool) {
  return support::not_available("runtime_session_start");
}

CommandResult session_status_command() { return answer(runtime_session_status()); }

void shutdown_session() {
  // At shutdown a slot that cannot be locked is passed over, since there is no caller to answer.
  auto guard = SESSION.lock();
  if (!guard) return;
  (void)(*guard)->stop("stopped");
}
}  // namespace installer
