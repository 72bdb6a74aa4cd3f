/*
 * Copies the progress record first, then builds the JSON from that copy.
 */
#include "installer/commands.hpp"
#include "installer/progress.hpp"

namespace installer {
support::OrderedJson install_progress_command() { return to_json(runtime_install_progress()); }
}  // namespace installer
