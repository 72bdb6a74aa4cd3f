#pragma once
#include <string>
#include <vector>

#include "platform/assets.hpp"
#include "platform/permissions.hpp"

// The compiled-in application configuration: identity, the one window, the self-update settings, the
// package information and the page permissions. Built once at start-up; nothing reads it from a file.
namespace config {
struct WindowConfig {
  std::string label;
  std::string page;  // below the application scheme's root
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool require_signed_version;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string native_package;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created when the event loop is ready
  UpdaterSettings updater;
};

// What start-up hands the shell: the configuration, the package information, the page permissions and
// the embedded page files.
struct AppContext {
  AppConfig config;
  PackageInfo package;
  platform::PermissionList permissions;
  const platform::AssetStore* assets;
};

AppConfig app_config();
PackageInfo package_info();
// The permission list of the page in window `main`.
platform::PermissionList page_permissions();

// Builds the whole context; run once on the context thread of start-up.
AppContext generate_context(const platform::AssetStore& assets);
}  // namespace config
