#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/launch/game_credentials.hpp"
#include "installer/launch/launch_args.hpp"
#include "installer/launch/launch_plan.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace installer {
// The log configuration handed to the game: console only.
inline constexpr std::string_view console_log_config =
    "<Configuration status=\"ERROR\"><Appenders><Console name=\"out\">\n"
    "      <PatternLayout pattern=\"[%d{HH:mm:ss} %level] %msg%n%throwable\"/>\n"
    "      </Console></Appenders><Loggers><Root level=\"info\"><AppenderRef ref=\"out\"/></Root></Loggers>"
    "</Configuration>";

// One launch's own log folder and what the game writes into it.
struct GameFolder {
  std::filesystem::path natives;
  std::filesystem::path log_config;
  std::filesystem::path log_path;
  std::shared_ptr<GameLog> log;
};

// logs/game-{pid}-{nanos} with natives/, console-log4j.xml and a new minecraft.log.
support::Result<GameFolder> create_game_folder(const runtime::Layout& layout);

// The Java arguments in launch order, ending with the quick-play address when there is one.
support::Result<std::vector<std::string>> java_arguments(const LaunchPlan& plan, const GameCredentials& credentials,
                                                         const GameFolder& game,
                                                         const std::optional<std::string>& address);
}  // namespace installer
