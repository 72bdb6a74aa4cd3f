/*
 * Decides which parts of a version document or profile apply to this platform, and turns Maven
 * names into relative jar paths. Rules are evaluated from the inside out: conditions on the system
 * and features decide whether a rule matches, and the matching rules together give the entry's
 * verdict. Argument lists use that same verdict for their conditional items. Malformed input
 * mostly comes back as an error, which is kept distinct from "does not apply".
 */
#include "installer/metadata/rules.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "support/result.hpp"

namespace installer {
namespace {
using support::Json;
using support::Result;

constexpr std::string_view os_name = "osx";
constexpr std::array<std::string_view, 2> arch_names = {"aarch64", "arm64"};

// The one place rule patterns are compiled; each evaluation compiles afresh, nothing is cached.
Result<bool> pattern_found(const std::string& pattern, std::string_view subject) {
  RE2::Options options;
  // Keeps RE2 from logging a bad pattern itself; the error goes back in the Result instead.
  options.set_log_errors(false);
  const RE2 re(pattern, options);
  if (!re.ok()) return support::fail("regex parse error: " + re.error());
  // The match is unanchored: the pattern "4" is found in "14.5", while "^4" is not.
  return RE2::PartialMatch(subject, re);
}

// A condition that is absent or not a string restricts nothing. The name is compared exactly,
// whereas arch and version are patterns. A foreign name returns before any pattern is compiled, so
// a bad pattern beside it raises no error.
Result<bool> os_matches(const Json& os, std::string_view macos_version) {
  if (!os.is_object()) return true;
  if (auto name = os.find("name"); name != os.end() && name->is_string() && name->get<std::string>() != os_name)
    return false;
  if (auto arch = os.find("arch"); arch != os.end() && arch->is_string()) {
    bool found = false;
    // One hit under either name is enough: "arm64" misses the first subject and hits the second,
    // while "x86" misses both.
    for (std::string_view subject : arch_names) {
      auto hit = TRY(pattern_found(arch->get<std::string>(), subject));
      if (hit) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (auto version = os.find("version"); version != os.end() && version->is_string())
    return pattern_found(version->get<std::string>(), macos_version);
  return true;
}

// No feature is offered here, so a rule that asks for one with true does not match; one that asks
// for false does, and so does an empty object. A non-boolean value counts as no match, not as an
// error.
Result<bool> features_match(const Json& features) {
  if (!features.is_object()) return support::fail("Neplatné features");
  for (const auto& value : features) {
    if (!value.is_boolean() || value.get<bool>()) return false;
  }
  return true;
}

// Whether one rule's conditions hold; the action is checked before any condition.
Result<bool> rule_matches(const Json& rule, std::string_view macos_version) {
  if (auto os = rule.find("os"); os != rule.end()) {
    auto os_ok = os_matches(*os, macos_version);
    // Passes on both a failure and a plain mismatch, so features are looked at only once the
    // system fits.
    if (!os_ok || !*os_ok) return os_ok;
  }
  if (auto features = rule.find("features"); features != rule.end()) return features_match(*features);
  return true;
}

// True stands for "allow" and false for "disallow"; anything else is an error.
Result<bool> rule_action(const Json& rule) {
  auto action = rule.is_object() ? rule.find("action") : rule.end();
  if (!rule.is_object() || action == rule.end() || !action->is_string())
    return support::fail("Chybí metadata: action");
  const auto& text = action->get_ref<const std::string&>();
  if (text == "allow") return true;
  if (text == "disallow") return false;
  return support::fail("Neplatná akce pravidla");
}

// Parts become path segments, so an empty part, "." and ".." are refused, as is any character
// outside the listed ASCII set, the slash included.
bool coordinate_part_ok(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

// An entry without "rules" applies. With them the verdict starts as false and the last matching
// rule wins: "allow" for all followed by "disallow" for osx gives true, then false. An empty list
// therefore does not apply.
Result<bool> rules(const Json& entry, std::string_view macos_version) {
  if (!entry.is_object()) return true;
  auto list = entry.find("rules");
  if (list == entry.end()) return true;
  if (!list->is_array()) return support::fail("Neplatná pravidla");
  bool verdict = false;
  for (const auto& rule : *list) {
    // Read before the conditions, so an invalid action fails the entry even when its rule would
    // not match.
    auto allow = TRY(rule_action(rule));
    auto matches = TRY(rule_matches(rule, macos_version));
    if (matches) verdict = allow;
  }
  return verdict;
}

Result<std::string> coordinate(std::string_view name) {
  std::vector<std::string_view> parts;
  // Splits at each colon and keeps empty parts, so "a::b" yields three parts and is refused below
  // for the empty one.
  for (std::size_t start = 0;;) {
    const auto colon = name.find(':', start);
    parts.push_back(name.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return support::fail("Neplatná Maven souřadnice");
  for (auto part : parts) {
    if (!coordinate_part_ok(part)) return support::fail("Neplatná Maven souřadnice");
  }
  std::string group(parts[0]);
  // Only the group's dots become folders: "a.b:c:1.0:x" gives "a/b/c/1.0/c-1.0-x.jar".
  std::ranges::replace(group, '.', '/');
  const std::string artifact(parts[1]);
  const std::string version(parts[2]);
  std::string path = group + "/" + artifact + "/" + version + "/" + artifact + "-" + version;
  if (parts.size() == 4) path += "-" + std::string(parts[3]);
  return path + ".jar";
}

Result<std::vector<std::string>> launch_arguments(const Json& document, std::string_view list,
                                                  std::string_view macos_version) {
  std::vector<std::string> out;
  if (!document.is_object()) return out;
  auto arguments = document.find("arguments");
  if (arguments == document.end() || !arguments->is_object()) return out;
  auto items = arguments->find(std::string(list));
  if (items == arguments->end()) return out;
  if (!items->is_array()) return support::fail("Neplatný seznam argumentů");
  for (const auto& item : *items) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
      continue;
    }
    // An item that does not apply is skipped before its value is looked at, so a malformed value
    // there goes unreported. An item that is neither string nor object passes this test and fails
    // just below.
    auto applies = TRY(rules(item, macos_version));
    if (!applies) continue;
    auto value = item.is_object() ? item.find("value") : item.end();
    if (!item.is_object() || value == item.end()) return support::fail("Chybí argument");
    if (value->is_string()) {
      out.push_back(value->get<std::string>());
    } else if (value->is_array()) {
      for (const auto& text : *value) {
        if (!text.is_string()) return support::fail("Neplatný argument");
        out.push_back(text.get<std::string>());
      }
    } else {
      return support::fail("Neplatné argumenty");
    }
  }
  return out;
}

// Expects the path without its "libraries/" prefix. The ending must match exactly, so
// "-natives-macos-arm64.jar" is not caught.
bool is_intel_native(std::string_view library_path) {
  return library_path.size() >= 18 && library_path.starts_with("org/lwjgl/") &&
         library_path.ends_with("-natives-macos.jar");
}
}  // namespace installer
