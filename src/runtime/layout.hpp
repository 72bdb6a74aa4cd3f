#pragma once
#include <array>
#include <filesystem>
#include <string_view>

#include "support/files.hpp"
#include "support/result.hpp"

namespace runtime {
// The runtime root and every folder and file in it, named once. The names are '/'-separated and relative to the
// root; join() and the named paths apply the safe-join rule to them, at() joins them plainly.
class Layout {
 public:
  // A root path is all a layout needs, so a path converts.
  Layout(std::filesystem::path root) : root_(std::move(root)) {}  // NOLINT(google-explicit-constructor)

  // The root's own name inside the application data folder.
  static constexpr std::string_view folder_name = "kormeda-runtime";

  static constexpr std::string_view logs = "logs";
  static constexpr std::string_view java = "java";
  static constexpr std::string_view downloads = "downloads";
  static constexpr std::string_view game = "game";
  static constexpr std::string_view mods = "game/mods";
  static constexpr std::string_view instances = "instances";
  static constexpr std::string_view ostrale = "ostrale";
  // The game folder of the hub-managed Ostrale edition.
  static constexpr std::string_view ostrale_game = "ostrale/game";

  // The managed Java of the test release: its tree, its home and its executable.
  static constexpr std::string_view managed_java_tree = "java/temurin-21";
  static constexpr std::string_view managed_java_home = "java/temurin-21/Contents/Home";
  static constexpr std::string_view managed_java = "java/temurin-21/Contents/Home/bin/java";
  // A Java runtime unpacked straight into the java folder.
  static constexpr std::string_view plain_java = "java/bin/java";

  // Markers and settings.
  static constexpr std::string_view installed_release = "installed-release.json";
  static constexpr std::string_view ostrale_ready = "ostrale/ready";
  static constexpr std::string_view settings = "settings.json";
  static constexpr std::string_view lock = ".runtime.lock";

  // The base folders that preparing creates and that make the root prepared.
  static constexpr std::array<std::string_view, 3> base_folders = {game, java, downloads};

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path at(std::string_view name) const { return root_ / name; }
  support::Result<std::filesystem::path> join(std::string_view name) const { return support::safe_join(root_, name); }

  support::Result<std::filesystem::path> logs_path() const { return join(logs); }
  support::Result<std::filesystem::path> java_path() const { return join(java); }
  support::Result<std::filesystem::path> game_path() const { return join(game); }
  support::Result<std::filesystem::path> mods_path() const { return join(mods); }
  support::Result<std::filesystem::path> ostrale_path() const { return join(ostrale); }
  support::Result<std::filesystem::path> ostrale_game_path() const { return join(ostrale_game); }
  support::Result<std::filesystem::path> managed_java_tree_path() const { return join(managed_java_tree); }
  support::Result<std::filesystem::path> managed_java_home_path() const { return join(managed_java_home); }
  support::Result<std::filesystem::path> managed_java_path() const { return join(managed_java); }
  support::Result<std::filesystem::path> installed_release_path() const { return join(installed_release); }
  support::Result<std::filesystem::path> ostrale_ready_path() const { return join(ostrale_ready); }
  support::Result<std::filesystem::path> lock_path() const { return join(lock); }

 private:
  std::filesystem::path root_;
};
}  // namespace runtime
