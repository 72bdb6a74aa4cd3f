/*
 * Answers the version command with the not-available result, whatever app and slug it gets.
 */
#include "installer/commands.hpp"
#include "support/unavailable.hpp"

namespace installer {
CommandResult selected_version_command(const platform::App&, const std::string&) {
  return support::not_available("runtime_selected_version");
}
}  // namespace installer
