#pragma once
// Command failures that the page matches literally instead of showing them to the user.
#include <string_view>

namespace support::rejection {

// The busy flag is taken: an install, a check or a game session runs.
inline constexpr std::string_view runtime_busy = "runtime_busy";
// The offered hub update is no longer the one the page showed.
inline constexpr std::string_view update_changed = "update_changed";

}  // namespace support::rejection
