/*
 * Builds error texts for display. System errors start from an errno value, an error code or the
 * current errno and end up in one formatter; the remaining functions fill in fixed sentences.
 */
#include "support/err.hpp"

#include <cerrno>
#include <cstring>

namespace support::err {
std::string io(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string io(const std::error_code& code) {
  // On POSIX both categories hold errno values, so ENOENT reads the same from either. Other
  // categories number their errors differently and keep their own message.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return io(code.value());
  }
  return code.message();
}

std::string last_io() { return io(errno); }

std::string clock() { return "second time provided was later than self"; }

std::string joined_path(char separator) {
  return std::string("path segment contains separator `") + separator + "`";
}

std::string json(std::string_view reason, std::size_t line, std::size_t column) {
  return std::string(reason) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}
}  // namespace support::err
