#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace support {
bool valid_utf8(std::string_view bytes);
// The decoder's text for the first invalid sequence ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 3"); empty for valid text.
std::string utf8_error(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);
// Unicode white space (the White_Space property) trimmed from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);
// Fields between runs of Unicode white space.
std::vector<std::string> split_unicode_space(std::string_view text);
}  // namespace support
