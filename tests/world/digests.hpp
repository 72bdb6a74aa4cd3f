#pragma once
#include <string>

namespace test {
// The text with its ASCII letters in upper case: digests that must still match, compared without regard to case.
std::string upper_case(std::string text);
}  // namespace test
