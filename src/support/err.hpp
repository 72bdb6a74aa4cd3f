#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace support::err {
// "{strerror} (os error N)".
std::string io(int errnum);
std::string io(const std::error_code& code);
// errno at the moment of the call.
std::string last_io();
// A system clock before the Unix epoch.
std::string clock();
// A joined path list holding the separator.
std::string joined_path(char separator = ':');
// A JSON failure: "<reason> at line N column M".
std::string json(std::string_view reason, std::size_t line, std::size_t column);
}  // namespace support::err
