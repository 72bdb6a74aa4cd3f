#pragma once
#include <expected>
#include <string>

namespace support {
// The error of every fallible operation: the message that reaches the page.
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }
}  // namespace support
