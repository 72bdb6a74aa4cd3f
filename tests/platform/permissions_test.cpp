/*
 * Tests what the page may do: which command keys the configured list grants, to which caller, and
 * which addresses the granted scope lets through. The path taken is page_permissions() to
 * authorize(), which yields the scopes of a grant or a refusal, and then url_in_scope() over those
 * scopes. glob_match(), tested on its own, has a path and a URL mode. The grant tests work on the
 * configured list itself, so a change of grants has to be matched here.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/permissions.hpp"

namespace {
// The caller that the grants name. The refused callers further down differ from it in window and
// webview, or in origin and locality.
platform::Caller main_page() { return {.local_page = true, .origin = "brivel://localhost", .window = "main", .webview = "main"}; }

struct KeyCase {
  const char* key;
  bool allowed;
  // Number of scopes the grant brings: 0 is a granted command without a scope, not a refusal. Not
  // read when allowed is false.
  std::size_t scopes;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

class PageGrants : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PageGrants, MainWindowGetsExactlyTheListedCommands) {
  const auto list = config::page_permissions();
  auto scopes = platform::authorize(list, GetParam().key, main_page());
  if (GetParam().allowed) {
    ASSERT_TRUE(scopes) << scopes.error();
    EXPECT_EQ(scopes->size(), GetParam().scopes);
  } else {
    ASSERT_FALSE(scopes);
    EXPECT_EQ(scopes.error(), std::string(GetParam().key) + " not allowed");
  }
}

// Two refused rows vary a granted key by letter case or a trailing space: keys are matched
// exactly, with no trimming.
INSTANTIATE_TEST_SUITE_P(Table, PageGrants, ::testing::Values(
    KeyCase{"plugin:fs|mkdir", true, 1}, KeyCase{"plugin:fs|read_dir", true, 1}, KeyCase{"plugin:fs|stat", true, 1},
    KeyCase{"plugin:fs|read_file", true, 1}, KeyCase{"plugin:opener|open_url", true, 1},
    KeyCase{"plugin:opener|open_path", true, 1}, KeyCase{"plugin:path|resolve_directory", true, 0},
    KeyCase{"plugin:path|join", true, 0}, KeyCase{"plugin:window|title", true, 0},
    KeyCase{"plugin:window|internal_toggle_maximize", true, 0}, KeyCase{"plugin:menu|set_as_app_menu", true, 0},
    KeyCase{"plugin:fs|write_file", false, 0}, KeyCase{"plugin:fs|remove", false, 0},
    KeyCase{"plugin:fs|read_text_file", false, 0}, KeyCase{"plugin:window|close", false, 0},
    KeyCase{"plugin:window|set_position", false, 0}, KeyCase{"plugin:window|set_size", false, 0},
    KeyCase{"plugin:updater|check", false, 0}, KeyCase{"plugin:shell|execute", false, 0},
    KeyCase{"plugin:dialog|open", false, 0}, KeyCase{"plugin:clipboard-manager|read_text", false, 0},
    KeyCase{"plugin:opener|reveal_item_in_dir", false, 0}, KeyCase{"plugin:FS|mkdir", false, 0},
    KeyCase{"plugin:fs|mkdir ", false, 0}, KeyCase{"runtime_status", false, 0}));

// The 98 grants are 92 plain ones and 6 with a scope; those six are the keys with one scope in the
// table above. Adding or removing a grant means changing these counts.
TEST(PageGrants, ListHoldsNinetyTwoUnscopedAndSixScopedGrantsForMainOnly) {
  const auto list = config::page_permissions();
  std::size_t scoped = 0;
  for (const auto& [key, grants] : list.allowed) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(key.starts_with("plugin:"));
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].context, platform::ExecutionContext::local_page);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    // An empty list does not shut a caller out: main_page() names a webview and is still granted
    // such keys.
    EXPECT_TRUE(grants[0].webviews.empty());
    if (grants[0].scope) ++scoped;
  }
  EXPECT_EQ(list.allowed.size(), 98u);
  EXPECT_EQ(scoped, 6u);
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.facility_scopes.empty());
  EXPECT_FALSE(list.app_commands_listed);
}

struct CallerCase {
  const char* name;
  platform::Caller caller;
};
void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

class OtherCallers : public ::testing::TestWithParam<CallerCase> {};

TEST_P(OtherCallers, AreRefusedEveryCommand) {
  const auto list = config::page_permissions();
  for (const auto& [key, grants] : list.allowed) {
    // The keys come from the allowed list itself, so a refusal here is due to the caller and not
    // to an unknown command.
    auto scopes = platform::authorize(list, key, GetParam().caller);
    ASSERT_FALSE(scopes) << key;
    EXPECT_EQ(scopes.error(), key + " not allowed");
  }
}

// main2 shows that the window label is compared whole, and the remote rows that sitting in the
// main window is not enough for a page that is not local.
INSTANTIATE_TEST_SUITE_P(Table, OtherCallers, ::testing::Values(
    CallerCase{"another_window", {.local_page = true, .origin = "brivel://localhost", .window = "settings", .webview = "settings"}},
    CallerCase{"window_label_with_prefix", {.local_page = true, .origin = "brivel://localhost", .window = "main2", .webview = "main2"}},
    CallerCase{"no_window", {.local_page = true, .origin = "brivel://localhost", .window = "", .webview = ""}},
    CallerCase{"remote_page_in_main", {.local_page = false, .origin = "http://127.0.0.1:8080", .window = "main", .webview = "main"}},
    CallerCase{"remote_https_in_main", {.local_page = false, .origin = "https://example.com", .window = "main", .webview = "main"}}));

TEST(PageGrants, DeniedEntryOverridesAnAllowedOne) {
  auto list = config::page_permissions();
  // Denying with a copy of the allowed grant makes both apply to the same caller, so the outcome
  // depends on precedence alone.
  list.denied["plugin:fs|stat"].push_back(list.allowed["plugin:fs|stat"].front());
  EXPECT_FALSE(platform::authorize(list, "plugin:fs|stat", main_page()));
  EXPECT_TRUE(platform::authorize(list, "plugin:fs|read_dir", main_page()));
}

struct GlobCase {
  const char* pattern;
  const char* text;
  bool path_match;
  bool url_match;
};
void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.text; }

class Glob : public ::testing::TestWithParam<GlobCase> {};

TEST_P(Glob, MatchesLikeItsDialect) {
  EXPECT_EQ(platform::glob_match(GetParam().pattern, GetParam().text, true), GetParam().path_match);
  EXPECT_EQ(platform::glob_match(GetParam().pattern, GetParam().text, false), GetParam().url_match);
}

INSTANTIATE_TEST_SUITE_P(Table, Glob, ::testing::Values(
    GlobCase{"/backgrounds/*", "/backgrounds/a.png", true, true},
    GlobCase{"/backgrounds/*", "/backgrounds/sub/a.png", false, true},
    GlobCase{"/backgrounds/*", "/backgrounds/", true, true},
    GlobCase{"/backgrounds/*", "/backgrounds", false, false},
    GlobCase{"/backgrounds", "/backgrounds/a.png", false, false},
    GlobCase{"https://*", "https://example.com/a/b?c#d", false, true},
    GlobCase{"https://*", "http://example.com/", false, false},
    GlobCase{"https://*", "xhttps://example.com/", false, false},
    GlobCase{"a?c", "abc", true, true},
    GlobCase{"a?c", "a/c", false, true},
    GlobCase{"*.png", "x.png.txt", false, false},
    GlobCase{"*a*b", "xxaxxb", true, true},
    GlobCase{"main", "main", true, true},
    GlobCase{"main", "mainx", false, false}));

struct UrlCase {
  const char* url;
  bool opens;
};
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class OpenUrlScope : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrlScope, AdmitsHttpsOnly) {
  const auto list = config::page_permissions();
  // The address is not part of this call, so the command is granted in each row; url_in_scope()
  // alone judges the address.
  auto scopes = platform::authorize(list, "plugin:opener|open_url", main_page());
  ASSERT_TRUE(scopes);
  EXPECT_EQ(platform::url_in_scope(*scopes, GetParam().url), GetParam().opens);
}

// The scheme decides, not the host: example.com passes with https and fails with http.
INSTANTIATE_TEST_SUITE_P(Table, OpenUrlScope, ::testing::Values(
    UrlCase{"https://www.microsoft.com/link", true}, UrlCase{"https://microsoft.com/devicelogin", true},
    UrlCase{"https://discord.gg/kormeda", true}, UrlCase{"https://example.com/a?b=c", true},
    UrlCase{"http://example.com/", false}, UrlCase{"mailto:someone@example.com", false},
    UrlCase{"tel:+420123456789", false}, UrlCase{"file:///etc/passwd", false},
    UrlCase{"javascript:alert(1)", false}, UrlCase{"HTTP://example.com/", false}, UrlCase{"", false}));
}  // namespace
