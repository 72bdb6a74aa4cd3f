#pragma once
#include <cstdint>
#include <filesystem>

#include "support/json.hpp"
#include "support/result.hpp"

// Bodies of the runtime commands; each answers its result record as JSON (declared key order).
namespace runtime {
support::Result<support::OrderedJson> status_command(const std::filesystem::path& root);
support::Result<support::OrderedJson> prepare_command(const std::filesystem::path& root);
support::Result<support::OrderedJson> install_command(const std::filesystem::path& root);
support::Result<support::OrderedJson> save_ram_command(const std::filesystem::path& root, std::uint32_t ram_mb);
}  // namespace runtime
