#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {
// Paths of the system tools the hub runs. macOS tools that Linux lacks keep their macOS path here, so the
// code that handles a missing tool runs; tests point entries at fake scripts.
struct ToolPaths {
  std::filesystem::path df = "/bin/df";
  std::filesystem::path kill = "/bin/kill";
  std::filesystem::path sw_vers = "/usr/bin/sw_vers";
  std::filesystem::path java_home = "/usr/libexec/java_home";
  std::filesystem::path opener = "/usr/bin/xdg-open";
  // The system's Java stub launcher, which is no Java runtime.
  std::filesystem::path java_stub = "/usr/bin/java";
};

// The one table; only test code changes it.
ToolPaths& tools();

// The macOS product version ("sw_vers -productVersion", white space trimmed). A tool that cannot start gives its
// I/O text; one that ends without success gives `failed`, the caller's own message.
support::Result<std::string> macos_version(std::string_view failed);
}  // namespace platform
