/*
 * Finds the data folder from XDG_DATA_HOME or, failing that, HOME, and wraps the lookup in an App
 * whose data_dir reads the environment anew at each call.
 */
#include "platform/app.hpp"

#include <cstdlib>

#include "brivel/build_settings.hpp"

namespace platform {
namespace {
std::filesystem::path from_env(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset, so the caller falls back.
  return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}
}  // namespace

support::Result<std::filesystem::path> default_data_dir() {
  // XDG: a relative $XDG_DATA_HOME is invalid and ignored.
  std::filesystem::path base = from_env("XDG_DATA_HOME");
  if (base.empty() || base.is_relative()) {
    std::filesystem::path home = from_env("HOME");
    if (home.empty() || home.is_relative()) return support::fail("unknown path");
    base = home / ".local" / "share";
  }
  return base / std::string(build_settings::identifier);
}

App default_app() {
  return App{.data_dir = [] { return default_data_dir(); }, .request_restart = [](std::filesystem::path) {}};
}
}  // namespace platform
