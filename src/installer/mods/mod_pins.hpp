#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The community's pinned mod files and the refused mod digests. The values are build constants; tests replace
// them through the seam below.
namespace installer {
struct CommunityPin {
  std::string filename;
  std::string sha256;  // 64 lower-case hexadecimal characters
};

struct ModPins {
  std::vector<CommunityPin> community;  // the eight community files of the Ostrale line
  std::vector<std::string> blocked;     // SHA-256 digests never installed (lower-case hexadecimal)
};

// The pins in force: the build constants, or what a test has set.
const ModPins& mod_pins();
// The pinned digest of a community file name; empty when the name is not one of the eight.
std::string_view community_pin(std::string_view filename);
// True when the lower-case digest text equals one of the blocked digests.
bool blocked_digest(std::string_view sha256);

namespace testing {
// Test seam: replaces the pins (nullopt: the build constants) and answers the replaced ones. Never called by the
// shipped program.
std::optional<ModPins> set_mod_pins(std::optional<ModPins> pins);
}  // namespace testing
}  // namespace installer
