/*
 * Supplies the update settings, the place of the installed bundle and the running version. The
 * first two come from an override slot when a test has filled it, and otherwise from the
 * compiled-in configuration and the running process.
 */
#include "hub_update/settings.hpp"

#include <system_error>

#include "brivel/build_settings.hpp"
#include "config/app_config.hpp"
#include "support/err.hpp"
#include "support/test_override.hpp"

namespace hub_update {
namespace {
struct Seams {
  support::TestOverride<Settings> settings;
  support::TestOverride<Installation> installation;
};

// The static is built on first use, and the getters and the testing setters share its slots.
Seams& seams() {
  static Seams value;
  return value;
}
}  // namespace

Settings settings() {
  if (auto replaced = seams().settings.get()) return std::move(*replaced);
  // The compiled-in configuration is the one source of the update settings.
  const config::UpdaterSettings configured = config::app_config().updater;
  return Settings{.endpoints = configured.endpoints,
                  .pubkey = configured.pubkey,
                  .require_signed_version = configured.require_signed_version};
}

support::Result<Installation> installation() {
  if (auto replaced = seams().installation.get()) return std::move(*replaced);
  std::error_code error;
  // The kernel's link names the program file itself, so the folder is right even when the hub was
  // started through a symbolic link. The error_code form reports failure without throwing.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return support::fail(support::err::io(error));
  return Installation{.folder = executable.parent_path(), .executable = executable.filename().string()};
}

std::string running_version() { return std::string(build_settings::version); }

namespace testing {
std::optional<Settings> set_settings(std::optional<Settings> value) { return seams().settings.set(std::move(value)); }
std::optional<Installation> set_installation(std::optional<Installation> value) {
  return seams().installation.set(std::move(value));
}
}  // namespace testing
}  // namespace hub_update
