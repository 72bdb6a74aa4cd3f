/*
 * Parses version texts, prints them back and orders them. Parsing cuts from the right: first the
 * build metadata after the plus, then the pre-release after the dash, and what is left must be
 * three numbers. One bad part makes the whole parse fail with nullopt. Comparison goes field by
 * field and the first difference decides; the updater uses it to tell whether an offer is newer
 * than the running version.
 */
#include "hub_update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace hub_update {
namespace {
// The empty check is needed because all_of is true for empty text.
bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A lone 0 passes, 01 does not. A value beyond 64 bits, such as 18446744073709551616, gives
// nullopt and does not wrap.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: 1..2 gives 1, an empty part and 2, and empty text gives one empty part.
// number and identifiers rely on this to refuse them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The flag is set for the pre-release only: 1.0.0-01 is refused, 1.0.0+01 accepted. Digits stay
// text, so a long identifier cannot overflow.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_without_zeros) {
  std::vector<std::string> out;
  for (std::string_view part : split(text, '.')) {
    if (!identifier_chars(part)) return std::nullopt;
    if (numeric_without_zeros && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

// Numeric identifiers rank below alphanumeric ones and compare by value (then by length, for build
// metadata with leading zeros); alphanumeric ones compare as ASCII text.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // For all zeros the search gives npos, which min turns into the size, so 000 becomes an empty
    // view and substr stays in range.
    const std::string_view a_digits = std::string_view(a).substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_digits = std::string_view(b).substr(std::min(b.find_first_not_of('0'), b.size()));
    // Without leading zeros the longer run of digits is the larger number: 9 is below 10 by
    // length, 12 below 13 by text.
    if (auto order = a_digits.size() <=> b_digits.size(); order != 0) return order;
    if (auto order = a_digits.compare(b_digits) <=> 0; order != 0) return order;
    return a.size() <=> b.size();
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_list(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // With all shared places equal the longer list ranks higher: alpha is below alpha.1.
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ".") + part;
  return out;
}
}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  // The plus has to be found first because build metadata may hold a dash: in 1.2.3+a-b the dash
  // starts no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = number(numbers[0]), minor = number(numbers[1]), patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string Version::str() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // compare_list would rank an empty list lowest, so a release is settled before it: 1.0.0 is
  // above 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_list(a.pre, b.pre); order != 0) return order;
  return compare_list(a.build, b.build);
}

std::string_view without_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}
}  // namespace hub_update
