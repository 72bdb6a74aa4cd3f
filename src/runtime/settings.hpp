#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace runtime {
// The persisted setting in settings.json of the runtime root.
struct Settings {
  std::uint32_t ram_mb = 4096;
};

inline constexpr std::uint32_t default_ram_mb = 4096;

// 1024 to 32768 MiB inclusive, a multiple of 512.
constexpr bool valid_ram_mb(std::uint32_t ram_mb) {
  return ram_mb >= 1024 && ram_mb <= 32768 && ram_mb % 512 == 0;
}

// One JSON document: an object with a single required `ramMb` (other members ignored, a second `ramMb` refused),
// or the positional form [ramMb].
support::Result<Settings> parse_settings(std::string_view text);
// The file form: pretty JSON with a two-space indent and no final newline.
std::string settings_text(const Settings& settings);
// The saved memory, or 4096 when the file is missing, unreadable, invalid or out of range.
std::uint32_t saved_ram(const Layout& layout);
// Creates the root (with its parents) and replaces settings.json through the temporary sibling
// "settings-{pid}-ThreadId({n}).tmp", n a number no two threads of the process share. The I/O text on failure.
support::Status save_settings(const Layout& layout, const Settings& settings);
}  // namespace runtime
