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

// The one way to pass a failure up: evaluates a Result; on failure the enclosing function returns its message
// unchanged, otherwise the expression is the value (nothing for a Status). A GNU statement expression, which
// g++ and clang both accept.
#define TRY(...)                                                                   \
  __extension__({                                                                  \
    auto try_result_ = (__VA_ARGS__);                                              \
    if (!try_result_) return std::unexpected(std::move(try_result_).error());     \
    std::move(try_result_).value();                                                \
  })
