#include "hub_update/settings.hpp"

#include <mutex>
#include <optional>
#include <system_error>

#include "brivel/build_settings.hpp"
#include "config/app_config.hpp"
#include "support/err.hpp"

namespace hub_update {
namespace {
struct Seams {
  std::mutex mutex;
  std::optional<Settings> settings;
  std::optional<Installation> installation;
};

Seams& seams() {
  static Seams value;
  return value;
}
}  // namespace

Settings settings() {
  std::lock_guard guard(seams().mutex);
  if (seams().settings) return *seams().settings;
  // The compiled-in configuration is the one source of the update settings.
  const config::UpdaterSettings configured = config::app_config().updater;
  return Settings{.endpoints = configured.endpoints,
                  .pubkey = configured.pubkey,
                  .require_signed_version = configured.require_signed_version};
}

support::Result<Installation> installation() {
  {
    std::lock_guard guard(seams().mutex);
    if (seams().installation) return *seams().installation;
  }
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return support::fail(support::err::io(error));
  return Installation{.folder = executable.parent_path(), .executable = executable.filename().string()};
}

std::string running_version() { return std::string(build_settings::version); }

namespace testing {
void set_settings(Settings value) {
  std::lock_guard guard(seams().mutex);
  seams().settings = std::move(value);
}
void set_installation(Installation value) {
  std::lock_guard guard(seams().mutex);
  seams().installation = std::move(value);
}
void reset() {
  std::lock_guard guard(seams().mutex);
  seams().settings.reset();
  seams().installation.reset();
}
}  // namespace testing
}  // namespace hub_update
