#pragma once
#include <filesystem>
#include <functional>

#include "support/result.hpp"

namespace platform {
// What commands need of the application: its data folder and, for the self-update, a restart.
struct App {
  // The application data folder (Linux: $XDG_DATA_HOME or ~/.local/share, then the identifier).
  std::function<support::Result<std::filesystem::path>()> data_dir;
  // Asks the event loop to exit and start the new executable after the exit handling.
  std::function<void(std::filesystem::path executable)> request_restart;
};

// The application data folder resolved from the environment; "unknown path" when no home is known.
support::Result<std::filesystem::path> default_data_dir();
// An App whose data folder is default_data_dir() and whose restart does nothing.
App default_app();
}  // namespace platform
