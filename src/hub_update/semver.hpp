#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hub_update {
// A semantic version (MAJOR.MINOR.PATCH[-PRE][+BUILD]). Ordered by the three numbers, then the pre-release
// (a release ranks above its pre-releases), then the build metadata (none ranks lowest).
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  // Strict form: numbers without leading zeros, identifiers of [0-9A-Za-z-], numeric pre-release
  // identifiers without leading zeros.
  static std::optional<Version> parse(std::string_view text);
  // The canonical text form.
  std::string str() const;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Drops every leading "v".
std::string_view without_v(std::string_view text);
}  // namespace hub_update
