#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace platform {
// The page permission list: which shell commands ("plugin:<facility>|<command>") a caller may run, and the
// scopes (paths, URLs) that limit the scoped ones. The program's own commands stand outside it.
enum class ScopeKind { path, url };

struct ScopeValue {
  ScopeKind kind;
  std::string pattern;  // a path pattern starting with $APPDATA, or a URL glob
};

struct Scope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

enum class ExecutionContext { local_page, remote };

struct Grant {
  ExecutionContext context = ExecutionContext::local_page;
  std::string remote_pattern;            // with ExecutionContext::remote: a URL glob
  std::vector<std::string> windows;      // glob patterns over window labels
  std::vector<std::string> webviews;     // glob patterns over web-view labels
  std::optional<std::uint64_t> scope;    // key into PermissionList::scopes
};

struct PermissionList {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> scopes;
  std::map<std::string, Scope, std::less<>> facility_scopes;
  bool app_commands_listed = false;  // whether the program's own commands need an entry
};

// Who makes a call: whether it comes from the local page (the embedded page under the application scheme),
// its origin, and the labels of its window and web view.
struct Caller {
  bool local_page = false;
  std::string origin;
  std::string window;
  std::string webview;
};

// The scopes granted to `caller` for the command `key`; a refusal is "<key> not allowed".
support::Result<std::vector<const Scope*>> authorize(const PermissionList& list, std::string_view key,
                                                      const Caller& caller);

// Glob with `*` (any run of characters) and `?` (one character); in paths neither crosses a '/'.
bool glob_match(std::string_view pattern, std::string_view text, bool slash_is_separator);

// Whether an absolute path passes the path values of the scopes (allowed by one, denied by none), with
// $APPDATA standing for `app_data`.
bool path_in_scope(const std::vector<const Scope*>& scopes, const std::filesystem::path& path,
                   const std::filesystem::path& app_data);
// Whether a URL passes the URL values of the scopes.
bool url_in_scope(const std::vector<const Scope*>& scopes, std::string_view url);
}  // namespace platform
