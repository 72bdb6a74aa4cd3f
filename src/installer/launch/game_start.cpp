#include "installer/launch/game_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "runtime/layout.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer {
namespace {
support::Status make_folder(const std::filesystem::path& path, mode_t mode, bool may_exist) {
  if (::mkdir(path.c_str(), mode) == 0 || (may_exist && errno == EEXIST)) return {};
  return support::fail(support::err::last_io());
}

support::Result<std::string> utf8_text(const std::filesystem::path& path, std::string_view message) {
  if (!support::valid_utf8(path.native())) return support::fail(std::string(message));
  return path.native();
}
}  // namespace

support::Result<GameFolder> create_game_folder(const runtime::Layout& layout) {
  auto name = TRY(support::temporary_name("game-"));
  auto logs = TRY(layout.logs_path());
  auto folder = TRY(layout.join(std::string(runtime::Layout::logs) + "/" + name));
  TRY(make_folder(logs, 0700, true));
  TRY(make_folder(folder, 0700, false));
  GameFolder game{.natives = folder / "natives", .log_config = folder / "console-log4j.xml",
                  .log_path = folder / "minecraft.log", .log = std::make_shared<GameLog>()};
  TRY(make_folder(game.natives, 0777, false));
  auto config = TRY(support::open_file(game.log_config, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  TRY(support::write_all(config.get(), console_log_config));
  auto log = TRY(support::open_file(game.log_path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600));
  game.log->file = std::move(log);
  return game;
}

support::Result<std::vector<std::string>> java_arguments(const LaunchPlan& plan, const GameCredentials& credentials,
                                                         const GameFolder& game,
                                                         const std::optional<std::string>& address) {
  auto game_dir = TRY(utf8_text(plan.game_dir, "Neplatná cesta hry"));
  auto natives = TRY(utf8_text(game.natives, "Neplatná cesta knihoven"));
  if (!support::valid_utf8(plan.classpath)) return support::fail("Neplatná classpath");
  auto assets = TRY(utf8_text(plan.assets_root, "Neplatná cesta zdrojů"));
  auto table = placeholder_table(
      plan, credentials,
      {.natives_directory = natives, .classpath = plan.classpath, .game_directory = game_dir, .assets_root = assets});
  std::vector<std::string> arguments = {"-Xms256m", "-Xmx" + std::to_string(plan.check.ram_mb) + "m",
                                        "-XX:ErrorFile=/dev/null",
                                        "-Dlog4j.configurationFile=" + game.log_config.native()};
  auto render_into = [&](const std::vector<std::string>& templates) -> support::Status {
    for (const auto& argument : templates) {
      auto rendered = TRY(render_argument(argument, table));
      arguments.push_back(std::move(rendered));
    }
    return {};
  };
  TRY(render_into(plan.jvm_args));
  arguments.push_back(plan.check.main_class);
  TRY(render_into(plan.game_args));
  if (address) {
    arguments.emplace_back("--quickPlayMultiplayer");
    arguments.push_back(*address);
  }
  return arguments;
}
}  // namespace installer
