#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/layout.hpp"
#include "support/json.hpp"

// The runtime status report, the answer of the runtime commands.
namespace lib {
struct JavaInfo {
  std::string path;
  std::optional<std::string> version;
  std::string source;  // "managed", "JAVA_HOME", "macOS" or "PATH"
};

struct RuntimeStatus {
  std::string os = "macos";
  std::string arch = "aarch64";
  std::string root;
  bool prepared = false;
  std::optional<JavaInfo> java;
  bool managed_java = false;
  std::optional<std::uint64_t> free_bytes;
  std::uint32_t ram_mb = 4096;
  std::optional<std::string> installed_version;
  bool ostrale_profile_ready = false;
  bool managed_ostrale_ready = false;
};

// Accepts a Java candidate: a regular file (links followed) whose canonical path is not the system stub.
std::optional<JavaInfo> java_info(const std::filesystem::path& candidate, const std::string& source);
// The first accepted Java: managed runtime, JAVA_HOME, the system's Java locator, then absolute PATH entries.
std::optional<JavaInfo> find_java(const runtime::Layout& layout);
// A read-only snapshot of the runtime; never fails.
RuntimeStatus status(const runtime::Layout& layout);

support::OrderedJson to_json(const JavaInfo& java);
support::OrderedJson to_json(const RuntimeStatus& status);
}  // namespace lib
