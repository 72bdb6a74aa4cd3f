#pragma once
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace installer {
// The normalised form of a Fabric profile document: its top-level "time" and "releaseTime" removed, compact
// JSON with the members of every object in ascending byte order of their keys, strings escaped minimally
// (quotation mark, backslash, control characters; \u escapes in lowercase), integers in plain decimal and other
// numbers in the shortest form that reads back the same value.
// The text must be one JSON object; the error is the JSON reader's message.
support::Result<std::string> normalised_profile(std::string_view text);
// SHA-256 of the normalised form, 64 lowercase hexadecimal characters.
support::Result<std::string> normalised_profile_sha256(std::string_view text);
}  // namespace installer
