/*
 * Upper-cases a by-value copy byte by byte, leaving the caller's string alone.
 */
#include "world/digests.hpp"

#include <cctype>

namespace test {
std::string upper_case(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace test
