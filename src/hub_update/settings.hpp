#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace hub_update {
// The self-update settings of the application configuration.
struct Settings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // Base64 of the minisign public-key text
  bool require_signed_version = true;  // the signature must state the announced version
};

// Where the running hub is installed: on Linux the bundle is the folder that holds the executable.
struct Installation {
  std::filesystem::path folder;
  std::string executable;  // file name inside `folder`
};

// The manifest's key for this platform.
inline constexpr std::string_view platform_key = "linux-x86_64";

// The settings built into this program (or the test seam's).
Settings settings();
// The running executable's installation (or the test seam's).
support::Result<Installation> installation();
// The running version (Part of the configuration).
std::string running_version();

// In-process test seams; only test code calls them.
namespace testing {
// Each replaces the built-in value (nullopt: the built-in one again) and answers the replaced override.
std::optional<Settings> set_settings(std::optional<Settings> value);
std::optional<Installation> set_installation(std::optional<Installation> value);
}  // namespace testing
}  // namespace hub_update
