#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "runtime/layout.hpp"
#include "support/http.hpp"
#include "support/result.hpp"

namespace installer {

// The Java distribution's release API query for the latest Temurin 21 JRE for macOS on ARM64.
inline constexpr std::string_view java_release_url =
    "https://api.adoptium.net/v3/assets/latest/21/hotspot?architecture=aarch64&image_type=jre&os=mac&vendor=eclipse";

// Installs the managed Java 21 runtime at java/temurin-21 below the runtime root: release API query, verified
// archive download (kept in downloads/), strict unpack into a fresh extraction folder, a `-version` check, the
// marker .kormeda-sha256 and the swap with the old tree put back when the swap fails. One progress step on success.
support::Status java(const support::http::Client& client, const runtime::Layout& layout);

namespace testing {
// Each answers what it replaced.
// Time limit of the unpacked Java's `-version` run (30 s unless test code shortens it).
std::chrono::milliseconds set_java_check_timeout(std::chrono::milliseconds limit);
// Called after the old tree is parked and before the new tree is moved into place (empty: nothing).
std::function<void()> set_java_swap_hook(std::function<void()> hook);
}  // namespace testing
}  // namespace installer
