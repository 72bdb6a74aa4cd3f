#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

// Bodies of the installer, session and launch commands; each answers its result record as JSON.
namespace installer {
using CommandResult = support::Result<support::OrderedJson>;

// Task commands (blocking bodies).
CommandResult java_probe_command(const runtime::Layout& layout);
CommandResult launch_check_command(const runtime::Layout& layout);
CommandResult session_stop_command();

// Immediate commands (main thread).
CommandResult session_start_command(const support::Result<runtime::Layout>& layout, bool fail);
CommandResult session_status_command();
support::OrderedJson install_progress_command();
CommandResult selected_version_command(const support::Result<runtime::Layout>& layout, const std::string& slug);

// The exit hook: stops a running session with the reason "stopped".
void shutdown_session();
}  // namespace installer
