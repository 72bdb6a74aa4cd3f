/*
 * Connects each command's entry to the module function that does the work, and holds the one table
 * the dispatcher reads its bodies from.
 */
#include "lib/command_bodies.hpp"

#include "hub_session/commands.hpp"
#include "hub_update/commands.hpp"
#include "installer/commands.hpp"
#include "lib/play.hpp"
#include "lib/runtime_commands.hpp"

namespace lib {
// An entry left out here would stay an empty std::function, which throws std::bad_function_call
// when a command calls it.
CommandBodies default_bodies() {
  CommandBodies bodies;
  bodies.play = play_command;
  bodies.status = status_command;
  bodies.prepare = prepare_command;
  bodies.install = install_command;
  bodies.save_ram = save_ram_command;
  bodies.check_hub_update = hub_update::check_command;
  bodies.load_hub_session = hub_session::load_command;
  bodies.save_hub_session = hub_session::save_command;
  bodies.java_probe = installer::java_probe_command;
  bodies.install_hub_update = hub_update::install_command;
  bodies.forget_hub_session = hub_session::forget_command;
  bodies.launch_check = installer::launch_check_command;
  bodies.session_stop = installer::session_stop_command;
  bodies.session_start = installer::session_start_command;
  bodies.session_status = installer::session_status_command;
  bodies.install_progress = installer::install_progress_command;
  bodies.selected_version = installer::selected_version_command;
  return bodies;
}

// The table is built once, on the first call. It is returned by reference, so a replaced entry is
// seen by later lookups.
CommandBodies& command_bodies() {
  static CommandBodies bodies = default_bodies();
  return bodies;
}
}  // namespace lib
