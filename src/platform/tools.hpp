#pragma once
#include <filesystem>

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
}  // namespace platform
