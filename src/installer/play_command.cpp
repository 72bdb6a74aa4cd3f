/*
 * Answers the play command with the not-available result for runtime_play; its arguments are
 * ignored and nothing is started.
 */
#include "installer/commands.hpp"
#include "support/unavailable.hpp"

namespace installer {
CommandResult play_command(const std::filesystem::path&, const std::string&, bool, bool,
                           const std::optional<std::string>&) {
  return support::not_available("runtime_play");
}
}  // namespace installer
