#include "installer/commands.hpp"

namespace installer {
support::OrderedJson install_progress_command() { return support::OrderedJson(nullptr); }
}  // namespace installer
