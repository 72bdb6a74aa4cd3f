#pragma once
#include <cstdint>

#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

// Bodies of the runtime commands; each answers its result record as JSON (declared key order).
namespace lib {
support::Result<support::OrderedJson> status_command(const runtime::Layout& layout);
support::Result<support::OrderedJson> prepare_command(const runtime::Layout& layout);
support::Result<support::OrderedJson> install_command(const runtime::Layout& layout);
support::Result<support::OrderedJson> save_ram_command(const runtime::Layout& layout, std::uint32_t ram_mb);
}  // namespace lib
