#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace support {
bool valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy_utf8(std::string_view bytes);
// Unicode white space (the White_Space property) trimmed from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);
// Fields between runs of Unicode white space.
std::vector<std::string> split_unicode_space(std::string_view text);
}  // namespace support
