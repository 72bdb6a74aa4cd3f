/*
 * Builds the permission list of window main from two constant tables. A command of the first table
 * gets a key made of its facility and its own name, and a grant without a scope; a row of the
 * second already holds its full key and gets a grant that points to a scope of its own. The grants
 * start from one template and differ in their scope number alone.
 */
#include <string_view>
#include <vector>

#include "config/app_config.hpp"

namespace config {
namespace {
using platform::Grant;
using platform::Scope;
using platform::ScopeKind;
using platform::ScopeValue;

// The views point at string literals and stay valid for the whole run. page_permissions adds the
// prefix and the bar, so the names here carry neither.
struct Facility {
  std::string_view name;
  std::vector<std::string_view> commands;
};

// Shell commands granted to the local page of window `main` without a scope.
const std::vector<Facility> unscoped = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "version", "shell_version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                "title"}},
};

// $APPDATA stays as written in the scope; nothing here expands it.
constexpr std::string_view backgrounds = "$APPDATA/backgrounds";
constexpr std::string_view backgrounds_entry = "$APPDATA/backgrounds/*";

// Unlike in Facility, key is the complete permission key and is used unchanged. kind applies to
// every pattern of the row, so paths and URLs cannot share one.
struct ScopedGrant {
  std::string_view key;
  ScopeKind kind;
  std::vector<std::string_view> allow;
};

// The row order sets the scope numbers: mkdir gets 0, read_dir 1, and open_url in the sixth row 5.
const std::vector<ScopedGrant> scoped = {
    {"plugin:fs|mkdir", ScopeKind::path, {backgrounds}},
    {"plugin:fs|read_dir", ScopeKind::path, {backgrounds}},
    {"plugin:fs|stat", ScopeKind::path, {backgrounds_entry}},
    {"plugin:fs|read_file", ScopeKind::path, {backgrounds_entry}},
    {"plugin:opener|open_path", ScopeKind::path, {backgrounds}},
    {"plugin:opener|open_url", ScopeKind::url,
     {"https://www.microsoft.com/link", "https://microsoft.com/link", "https://www.microsoft.com/devicelogin",
      "https://microsoft.com/devicelogin", "https://*"}},
};

Grant main_window_grant() {
  return Grant{.context = platform::ExecutionContext::local_page, .remote_pattern = {}, .windows = {"main"},
               .webviews = {}, .scope = std::nullopt};
}
}  // namespace

platform::PermissionList page_permissions() {
  platform::PermissionList list;
  for (const auto& [facility, commands] : unscoped) {
    for (std::string_view command : commands) {
      // Facility event with command emit_to gives the key plugin:event|emit_to. A command listed
      // twice would gain a second grant, not replace the first.
      list.allowed["plugin:" + std::string(facility) + "|" + std::string(command)].push_back(main_window_grant());
    }
  }
  std::uint64_t next_scope = 0;
  for (const auto& entry : scoped) {
    Scope scope;
    for (std::string_view pattern : entry.allow) scope.allow.push_back(ScopeValue{entry.kind, std::string(pattern)});
    Grant grant = main_window_grant();
    // The grant takes the number before the increment below moves it on, so grant and scope carry
    // the same one.
    grant.scope = next_scope;
    list.scopes.emplace(next_scope++, std::move(scope));
    list.allowed[std::string(entry.key)].push_back(std::move(grant));
  }
  return list;
}
}  // namespace config
