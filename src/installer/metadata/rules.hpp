#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

// Reading vendor version documents and Fabric profiles for the one platform the hub installs:
// macOS on Apple silicon ("osx", "aarch64"/"arm64", no features).
namespace installer {

// Whether a rule-bearing entry (library, argument object) applies; `macos_version` is the product version
// (e.g. "14.5") that "version" patterns are matched against.
support::Result<bool> rules(const support::Json& entry, std::string_view macos_version);

// "group:artifact:version[:classifier]" -> "group/path/artifact/version/artifact-version[-classifier].jar".
support::Result<std::string> coordinate(std::string_view name);

// The "jvm" or "game" argument templates of a document that apply here, in document order.
support::Result<std::vector<std::string>> launch_arguments(const support::Json& document, std::string_view list,
                                                           std::string_view macos_version);

// The x86 macOS LWJGL natives that an ARM64 launch leaves out.
bool is_intel_native(std::string_view library_path);
}  // namespace installer
