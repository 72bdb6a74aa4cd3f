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
// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Equal after ASCII lower-casing (hexadecimal digests, header names, host names).
bool ascii_iequals(std::string_view a, std::string_view b);
// Exactly `length` characters, each 0-9, a-f or A-F.
bool hex_digits(std::string_view text, std::size_t length);
}  // namespace support
