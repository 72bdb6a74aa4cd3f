#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "installer/session/session.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace lib {
// Chooses the installation, verifies or installs it, and starts the game in the session slot. Holds the busy
// flag and the runtime lock throughout and hands both to the slot once the game is recorded.
support::Result<installer::SessionView> launch_selected(const std::filesystem::path& root, const std::string& hub_token,
                                                        bool installed_profile, bool managed_ostrale,
                                                        const std::optional<std::string>& server_slug);

// The runtime_play body: the launch's first snapshot.
support::Result<support::OrderedJson> play_command(const std::filesystem::path& root, const std::string& session,
                                                   bool installed_profile, bool managed_ostrale,
                                                   const std::optional<std::string>& server_slug);

// The log configuration handed to the game: console only.
inline constexpr std::string_view console_log_config =
    "<Configuration status=\"ERROR\"><Appenders><Console name=\"out\">\n"
    "      <PatternLayout pattern=\"[%d{HH:mm:ss} %level] %msg%n%throwable\"/>\n"
    "      </Console></Appenders><Loggers><Root level=\"info\"><AppenderRef ref=\"out\"/></Root></Loggers>"
    "</Configuration>";
}  // namespace lib
