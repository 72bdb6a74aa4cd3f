// The hub with the fixture page (or with the real page: the window tests' and the development hub) and the
// window-test seams: the opener, the page's test commands (a game that ignores the termination request among
// them), a log of the program commands that reached the handler, the wait of a game stop, the user at the save
// dialog, a log of the context menus, and the game's network world (the native side's Core API and the vendor
// worlds on loopback), all set from the environment that the window test or scripts/dev-world gives.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/busy.hpp"
#include "installer/fetch/net.hpp"
#include "installer/session/session.hpp"
#include "lib/app.hpp"
#include "platform/shell.hpp"
#include "platform/tools.hpp"
#include "world/dev_world.hpp"
#include "world/ostrale_world.hpp"

const platform::AssetStore& hub_page_store();

namespace {
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void log_call(std::string_view name) {
  const std::string path = env("BRIVEL_TEST_CALL_LOG");
  if (path.empty()) return;
  std::ofstream(path, std::ios::app) << name << '\n';
}

// Records a game session whose game ignores the termination request (and ends by itself after a minute, should
// the test lose it), as a Play would; the page then stops it through the real commands.
support::Result<std::string> start_stubborn_game() {
  auto busy = installer::BusyGuard::take("busy");
  if (!busy) return std::unexpected(busy.error());
  support::ChildInvocation game{.program = "/bin/sh", .args = {"-c", "trap '' TERM; exec sleep 60"},
                                .env = {"PATH=/usr/bin:/bin"}};
  const auto log = std::filesystem::path(env("BRIVEL_TEST_CALL_LOG")).parent_path() / "stubborn-game.log";
  auto child = installer::spawn_into_log(game, log);
  if (!child) return std::unexpected(child.error());
  auto slot = installer::session_lock();
  if (!slot) return std::unexpected(slot.error());
  (*slot)->record(support::OwnedChild(std::move(*child)), log, 2048, true, std::move(*busy));
  if (auto monitored = installer::monitor_session(**slot); !monitored) return std::unexpected(monitored.error());
  return support::compact(installer::to_json((*slot)->snapshot()));
}

// The shell as the first page call shows it, for the snapshot that a window test asks for from outside.
std::atomic<platform::Shell*> seen_shell{nullptr};

bool test_command(platform::Shell& shell, std::string_view name, const support::Json&, const platform::AppReply& reply) {
  seen_shell = &shell;
  log_call(name);
  if (name == "test_config") {
    support::Json config = {{"reportUrl", env("BRIVEL_TEST_REPORT_URL")},
                            {"frameUrl", env("BRIVEL_TEST_FRAME_URL")},
                            {"deadUrl", env("BRIVEL_TEST_DEAD_URL")},
                            {"silentUrl", env("BRIVEL_TEST_SILENT_URL")},
                            {"screenshot", !env("BRIVEL_TEST_SCREENSHOT").empty()},
                            {"restart", !env("BRIVEL_TEST_RESTART").empty()},
                            {"scenario", env("BRIVEL_TEST_SCENARIO")}};
    reply(support::compact(config));
    return true;
  }
  if (name == "test_screenshot") {
    shell.save_snapshot(env("BRIVEL_TEST_SCREENSHOT"), [reply](support::Status saved) {
      if (saved) reply(std::string("null")); else reply(support::fail(saved.error()));
    });
    return true;
  }
  if (name == "test_start_stubborn_game") {
    reply(start_stubborn_game());
    return true;
  }
  if (name == "test_close") {
    reply(std::string("null"));
    platform::post_to_main([&shell] { shell.close_window(); });
    return true;
  }
  if (name == "test_restart") {
    reply(std::string("null"));
    // As the self-update does: from a worker thread, which never continues.
    std::thread([&shell] { shell.app().request_restart(env("BRIVEL_TEST_RESTART")); }).detach();
    return true;
  }
  return false;
}
}  // namespace

// With BRIVEL_TEST_SNAPSHOT_TRIGGER set: once that file exists, saves the window's picture to
// BRIVEL_TEST_SCREENSHOT and closes the window. The real page knows no test commands, so the test asks this way.
void watch_snapshot_trigger() {
  const std::filesystem::path trigger = env("BRIVEL_TEST_SNAPSHOT_TRIGGER");
  if (trigger.empty()) return;
  std::thread([trigger] {
    try {
      std::error_code error;
      while (!std::filesystem::exists(trigger, error) || seen_shell.load() == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      platform::post_to_main([] {
        platform::Shell* shell = seen_shell.load();
        shell->save_snapshot(env("BRIVEL_TEST_SCREENSHOT"), [shell](support::Status) { shell->close_window(); });
      });
    } catch (...) {
      // the test sees no picture and reports it
    }
  }).detach();
}

// With BRIVEL_DEV_WORLD (the config the development world wrote) the vendor hosts and the native side's Core API
// lead to that world. With BRIVEL_TEST_OSTRALE_WORLD (a config the test's Ostrale world wrote) the vendor hosts
// lead to that world's loopback server under its pins; with BRIVEL_TEST_CORE_API_ORIGIN the native side's Core
// API requests go there. The page keeps the Core API it was built for.
void point_game_world() {
  if (std::string config = env("BRIVEL_DEV_WORLD"); !config.empty()) test::DevWorld::apply_hub_config(config);
  if (std::string config = env("BRIVEL_TEST_OSTRALE_WORLD"); !config.empty())
    test::OstraleWorld::apply_child_config(config);
  if (std::string origin = env("BRIVEL_TEST_CORE_API_ORIGIN"); !origin.empty())
    installer::testing::set_core_api_origin(origin);
}

// With BRIVEL_TEST_SAVE_FOLDER the test's user answers every save dialog: a suggested name that starts with
// "cancel" is cancelled, any other is saved under that name in the folder, and an existing file is never
// replaced. Each question goes to BRIVEL_TEST_SAVE_LOG. With BRIVEL_TEST_MENU_LOG the entries of every context
// menu go there, one menu a line.
void answer_save_dialogs() {
  const std::filesystem::path folder = env("BRIVEL_TEST_SAVE_FOLDER");
  if (!folder.empty()) {
    auto& seams = platform::shell_test_seams();
    seams.choose_save_file = [folder](const std::string& suggested) -> std::optional<std::filesystem::path> {
      std::ofstream(env("BRIVEL_TEST_SAVE_LOG"), std::ios::app) << "suggested " << suggested << '\n';
      if (suggested.starts_with("cancel")) return std::nullopt;
      return folder / suggested;
    };
    seams.replace_file = [](const std::filesystem::path& existing) {
      std::ofstream(env("BRIVEL_TEST_SAVE_LOG"), std::ios::app) << "replace " << existing.string() << '\n';
      return false;
    };
  }
  if (std::string log = env("BRIVEL_TEST_MENU_LOG"); !log.empty()) {
    platform::shell_test_seams().context_menu = [log](const std::vector<int>& actions) {
      std::ofstream out(log, std::ios::app);
      for (int action : actions) out << action << ' ';
      out << '\n';
    };
  }
}

int main() {
  answer_save_dialogs();
  watch_snapshot_trigger();
  point_game_world();
  if (std::string opener = env("BRIVEL_TEST_OPENER"); !opener.empty()) platform::tools().opener = opener;
  if (std::string wait = env("BRIVEL_TEST_GAME_STOP_WAIT_MS"); !wait.empty())
    installer::session_timings().game_stop_wait = std::chrono::milliseconds(std::stoll(wait));
  platform::shell_test_seams().commands = test_command;
  lib::run(hub_page_store());
}
