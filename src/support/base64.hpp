#pragma once
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {
// Strict standard Base64 (RFC 4648 alphabet with "+" and "/"): the "=" that complete the last group of four
// are required, nothing else is allowed (no white space, no line breaks), and the unused bits of the last
// symbol must be zero. Errors, symbols given as their byte value in decimal:
//   "Invalid symbol {byte}, offset {offset}."   a byte outside the alphabet, or a misplaced "="
//   "Invalid input length: {length}"            a last group of a single symbol
//   "Invalid last symbol {byte}, offset {offset}."  a last symbol with unused bits set
//   "Invalid padding"                           missing or surplus "="
Result<std::string> base64_decode(std::string_view text);
// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
}  // namespace support
