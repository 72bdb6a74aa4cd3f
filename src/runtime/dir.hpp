#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/app.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace runtime {
// The application data folder joined with "kormeda-runtime"; the resolver's error text unchanged. Creates nothing.
support::Result<std::filesystem::path> root(const platform::App& app);
// Creates game, java and downloads below the root (parents included); the first failure's I/O text ends it.
support::Status prepare(const Layout& layout);
// Free bytes of the volume of the nearest existing folder at or above `path`, measured with df; none on any failure.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path);
// The available-space figure of `df -Pk` output, in bytes; none when it cannot be read.
std::optional<std::uint64_t> parse_df_available(std::string_view output);
}  // namespace runtime
