#pragma once
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {
// The answer of a command whose body this build does not have yet.
inline std::unexpected<std::string> not_available(std::string_view command) {
  return fail(std::string(command) + " is not available in this build");
}
}  // namespace support
