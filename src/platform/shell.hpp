#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "platform/app.hpp"
#include "platform/router.hpp"
#include "support/result.hpp"

namespace platform {
// The program's side of the shell: its command handler (given the application), the setup hook that runs
// once the window exists, and the exit hook that runs when the event loop has ended.
struct ShellHooks {
  std::function<void(const App& app, std::string_view name, const support::Json& args, AppReply reply)> commands;
  std::function<void(const App& app)> setup;
  std::function<void(const App& app)> exit;
};

class Shell;

// Seams for the window tests; only test code sets them, and only a build with test hooks consults them.
struct ShellTestSeams {
  // Offered every call of the program's commands that passed the caller checks; returns true when it
  // answered the call itself.
  std::function<bool(Shell& shell, std::string_view name, const support::Json& args, const AppReply& reply)>
      commands;
  // Stand for the user at each download's save dialog once it shows: `choose_save_file` is given the suggested
  // name and picks the file to save to (nothing: Cancel); `replace_file` is asked when that file exists (false:
  // keep it, and the user then cancels).
  std::function<std::optional<std::filesystem::path>(const std::string& suggested_name)> choose_save_file;
  std::function<bool(const std::filesystem::path& existing)> replace_file;
  // Given the entries (WebKit's stock action numbers) of every context menu the window shows.
  std::function<void(const std::vector<int>& actions)> context_menu;
};
ShellTestSeams& shell_test_seams();

// The desktop application: the GTK application, the window of the configuration with its web view, the
// application scheme serving the embedded page and carrying page calls, and the restart after the exit.
class Shell {
 public:
  // Builds the application; fails when the windowing system cannot be reached.
  static support::Result<std::unique_ptr<Shell>> build(config::AppContext context, ShellHooks hooks);
  ~Shell();

  // Runs the event loop until the application ends, then the exit hook. Returns the exit status; when a
  // restart was requested, starts the new executable instead of returning.
  int run();

  const App& app() const;
  // Quits the loop and, after the exit hook, replaces the process with `executable`. Called off the main
  // thread it never returns.
  void request_restart(std::filesystem::path executable);

  // Writes a PNG of the visible page to `path`, then calls `done` on the main thread.
  void save_snapshot(std::filesystem::path path, std::function<void(support::Status)> done);
  // Closes the window as the user would.
  void close_window();

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs `task` on the main loop (from any thread).
void post_to_main(std::function<void()> task);
}  // namespace platform
