#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "runtime/layout.hpp"
#include "support/record.hpp"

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

constexpr auto record_fields(std::type_identity<JavaInfo>) {
  return std::tuple{support::Field{"path", &JavaInfo::path}, support::Field{"version", &JavaInfo::version},
                    support::Field{"source", &JavaInfo::source}};
}
// The eleven keys in their fixed order; absent values are null.
constexpr auto record_fields(std::type_identity<RuntimeStatus>) {
  using S = RuntimeStatus;
  return std::tuple{support::Field{"os", &S::os},
                    support::Field{"arch", &S::arch},
                    support::Field{"root", &S::root},
                    support::Field{"prepared", &S::prepared},
                    support::Field{"java", &S::java},
                    support::Field{"managedJava", &S::managed_java},
                    support::Field{"freeBytes", &S::free_bytes},
                    support::Field{"ramMb", &S::ram_mb},
                    support::Field{"installedVersion", &S::installed_version},
                    support::Field{"ostraleProfileReady", &S::ostrale_profile_ready},
                    support::Field{"managedOstraleReady", &S::managed_ostrale_ready}};
}
using support::to_json;
}  // namespace lib
