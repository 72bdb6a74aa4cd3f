#include "installer/commands.hpp"
#include "support/unavailable.hpp"

namespace installer {
CommandResult java_probe_command(const std::filesystem::path&) { return support::not_available("runtime_java_probe"); }
CommandResult launch_check_command(const std::filesystem::path&) {
  return support::not_available("runtime_launch_check");
}
CommandResult session_stop_command() { return support::not_available("runtime_session_stop"); }
CommandResult session_start_command(const platform::App&, bool) {
  return support::not_available("runtime_session_start");
}
CommandResult session_status_command() { return support::not_available("runtime_session_status"); }
void shutdown_session() {}
}  // namespace installer
