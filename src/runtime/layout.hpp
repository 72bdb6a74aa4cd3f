#pragma once
#include <array>
#include <filesystem>
#include <string_view>

namespace runtime {
// The runtime root and every folder and file in it, named once. The names are '/'-separated and relative to the
// root, so that the installer can join them with its safe-join rule; at() joins them plainly.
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

 private:
  std::filesystem::path root_;
};
}  // namespace runtime
