/*
 * Decides whether a caller may run a command, and whether the path or URL it names lies within the
 * granted scopes. authorize settles the first and returns the scopes that path_in_scope and
 * url_in_scope take. In both steps a matching denial outranks an allowance, and no match means
 * refusal. The returned pointers refer into the PermissionList, which must outlive them unchanged.
 */
#include "platform/permissions.hpp"

namespace platform {
namespace {
// The context must fit first, then one label from either list is enough; with both lists empty the
// grant matches nobody. A local caller never matches a remote grant, whatever its origin.
bool grant_matches(const Grant& grant, const Caller& caller) {
  if (grant.context == ExecutionContext::local_page) {
    if (!caller.local_page) return false;
  } else if (caller.local_page || !glob_match(grant.remote_pattern, caller.origin, false)) {
    return false;
  }
  for (const auto& pattern : grant.windows) {
    if (glob_match(pattern, caller.window, false)) return true;
  }
  for (const auto& pattern : grant.webviews) {
    if (glob_match(pattern, caller.webview, false)) return true;
  }
  return false;
}

bool any_grant_matches(const std::vector<Grant>& grants, const Caller& caller) {
  for (const auto& grant : grants) {
    if (grant_matches(grant, caller)) return true;
  }
  return false;
}

constexpr std::string_view app_data_variable = "$APPDATA";

bool path_value_matches(const ScopeValue& value, std::string_view path, std::string_view app_data) {
  if (value.kind != ScopeKind::path) return false;
  std::string_view pattern = value.pattern;
  // The folder itself is matched literally: characters of its name are never glob syntax.
  if (!pattern.starts_with(app_data_variable) || !path.starts_with(app_data)) return false;
  return glob_match(pattern.substr(app_data_variable.size()), path.substr(app_data.size()), true);
}
}  // namespace

support::Result<std::vector<const Scope*>> authorize(const PermissionList& list, std::string_view key,
                                                      const Caller& caller) {
  auto refused = [&] { return support::fail(std::string(key) + " not allowed"); };
  // A denial covers the whole command: the scope of a denied grant is not consulted.
  if (auto denied = list.denied.find(key); denied != list.denied.end() && any_grant_matches(denied->second, caller)) {
    return refused();
  }
  auto allowed = list.allowed.find(key);
  if (allowed == list.allowed.end()) return refused();
  std::vector<const Scope*> scopes;
  bool granted = false;
  for (const auto& grant : allowed->second) {
    if (!grant_matches(grant, caller)) continue;
    granted = true;
    if (grant.scope) {
      // A scope number without an entry adds nothing, yet the command stays granted. With no
      // scopes at all, the path and URL checks refuse.
      auto scope = list.scopes.find(*grant.scope);
      if (scope != list.scopes.end()) scopes.push_back(&scope->second);
    }
  }
  if (!granted) return refused();
  auto bar = key.find('|');
  // For plugin:fs|stat the bar is at 9, which leaves plugin:fs; dropping 7 characters gives fs.
  std::string_view facility = key.substr(0, bar).substr(key.starts_with("plugin:") ? 7 : 0);
  if (auto wide = list.facility_scopes.find(facility); wide != list.facility_scopes.end()) {
    scopes.push_back(&wide->second);
  }
  return scopes;
}

bool glob_match(std::string_view pattern, std::string_view text, bool slash_is_separator) {
  // Iterative matching with one backtrack point for the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == text[t] || pattern[p] == '?') &&
               !(pattern[p] == '?' && slash_is_separator && text[t] == '/')) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos && !(slash_is_separator && text[resume] == '/')) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool path_in_scope(const std::vector<const Scope*>& scopes, const std::filesystem::path& path,
                   const std::filesystem::path& app_data) {
  const std::string text = path.string();
  const std::string base = app_data.string();
  bool allowed = false;
  for (const Scope* scope : scopes) {
    for (const auto& value : scope->deny) {
      if (path_value_matches(value, text, base)) return false;
    }
    for (const auto& value : scope->allow) {
      // Only a flag is set here, because a later scope may still deny the path.
      if (path_value_matches(value, text, base)) allowed = true;
    }
  }
  return allowed;
}

// Slashes are ordinary characters here, so one star can span several URL segments.
bool url_in_scope(const std::vector<const Scope*>& scopes, std::string_view url) {
  bool allowed = false;
  for (const Scope* scope : scopes) {
    for (const auto& value : scope->deny) {
      if (value.kind == ScopeKind::url && glob_match(value.pattern, url, false)) return false;
    }
    for (const auto& value : scope->allow) {
      if (value.kind == ScopeKind::url && glob_match(value.pattern, url, false)) allowed = true;
    }
  }
  return allowed;
}
}  // namespace platform
