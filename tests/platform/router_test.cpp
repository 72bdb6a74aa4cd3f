/*
 * Sends calls to platform::Router and checks where they end: at the program's handler, at a shell
 * command or at a refusal. The tests build a router from the page's permission list, the window
 * name "main", a lambda giving the data folder and a handler lambda, then route one call and
 * inspect what the reply lambda stored. Two tables vary caller, command and body; a separate test
 * looks at the listing a permitted shell command returns. Answers are read right after route()
 * returns, so a router that replied later would fail here.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/router.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct Routed {
  std::vector<std::string> handled;  // names that reached the program's handler
  // Empty means no answer came at all; a refusal is a present PayloadResult that holds an error.
  std::optional<platform::PayloadResult> answer;
};

struct RouteCase {
  const char* name;
  platform::Caller caller;
  const char* command;
  bool reaches_handler;
  // A nullptr in a row that stays away from the handler leaves the answer's outcome unchecked, as
  // for page_shell_command.
  const char* refusal;  // when it does not
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteCase; without it a failure prints the struct's raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, OnlyTheLocalPageOfMainReachesTheCommands) {
  test::TempDir temp;
  test::write_file(temp / "backgrounds" / "a.png", "a");
  Routed routed;
  fs::path data = temp.path();
  platform::Router router(config::page_permissions(), "main", [data] { return support::Result<fs::path>(data); },
                          [&](std::string_view name, const support::Json&, platform::AppReply reply) {
                            routed.handled.emplace_back(name);
                            reply(std::string("{\"ok\":1}"));
                          });
  const RouteCase& c = GetParam();
  // Valid JSON for every row, so a refusal in this table cannot come from parsing.
  const char* body = R"({"path":"backgrounds","options":{"baseDir":14}})";
  router.route(c.caller, c.command, body, [&](platform::PayloadResult r) { routed.answer = std::move(r); });
  // Must be an ASSERT: the checks below dereference the optional.
  ASSERT_TRUE(routed.answer) << "answered synchronously";
  if (c.reaches_handler) {
    // Comparing the whole vector also proves that the command arrived exactly once and under its
    // unchanged name.
    EXPECT_EQ(routed.handled, std::vector<std::string>{c.command});
    ASSERT_TRUE(*routed.answer) << routed.answer->error();
    EXPECT_EQ((*routed.answer)->body, "{\"ok\":1}");
  } else {
    EXPECT_TRUE(routed.handled.empty());
    if (c.refusal) {
      ASSERT_FALSE(*routed.answer);
      EXPECT_EQ(routed.answer->error(), c.refusal);
    }
  }
}

// The other two callers each depart from this one in a single respect: other_window in its window
// and webview names, loopback in its origin and local_page flag while still naming "main".
const platform::Caller page{.local_page = true, .origin = "brivel://localhost", .window = "main", .webview = "main"};
const platform::Caller other_window{.local_page = true, .origin = "brivel://localhost", .window = "second", .webview = "second"};
const platform::Caller loopback{.local_page = false, .origin = "http://127.0.0.1:5173", .window = "main", .webview = "main"};

// The handler receives even the unknown name "x", whereas "plugin:fs|write_file" is refused by the
// router itself, even for the page.
INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::Values(
    RouteCase{"page_program_command", page, "runtime_status", true, nullptr},
    RouteCase{"page_unknown_name", page, "x", true, nullptr},
    RouteCase{"other_window_program_command", other_window, "runtime_status", false, "runtime_status not allowed"},
    RouteCase{"loopback_program_command", loopback, "runtime_install_progress", false, "runtime_install_progress not allowed"},
    RouteCase{"page_shell_command", page, "plugin:fs|read_dir", false, nullptr},
    RouteCase{"other_window_shell_command", other_window, "plugin:fs|read_dir", false, "plugin:fs|read_dir not allowed"},
    RouteCase{"loopback_shell_command", loopback, "plugin:fs|read_dir", false, "plugin:fs|read_dir not allowed"},
    RouteCase{"page_unlisted_shell_command", page, "plugin:fs|write_file", false, "plugin:fs|write_file not allowed"}));

// Plain tests register under "Routing" and the table under "Table/Routing"; without that prefix
// GoogleTest would reject one suite with two fixture classes.
TEST(Routing, ShellCommandOfThePageRunsWithItsScope) {
  test::TempDir temp;
  test::write_file(temp / "backgrounds" / "a.png", "a");
  fs::path data = temp.path();
  platform::Router router(config::page_permissions(), "main", [data] { return support::Result<fs::path>(data); },
                          [](std::string_view, const support::Json&, platform::AppReply) { FAIL(); });
  std::optional<platform::PayloadResult> answer;
  router.route(page, "plugin:fs|read_dir", R"({"path":"backgrounds","options":{"baseDir":14}})",
               [&](platform::PayloadResult r) { answer = std::move(r); });
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  // The quotes are part of the search, so a longer name such as "ba.png" would not match.
  EXPECT_NE((*answer)->body.find("\"a.png\""), std::string::npos);
}

// A caller that may not call is refused before its body is read as JSON; a caller that may gets the JSON error.
struct BodyCase {
  const char* name;
  platform::Caller caller;
  const char* command;
  const char* body;
  const char* answer;  // the refusal, or nullptr for the JSON reader's error
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BrokenBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BrokenBodies, AreParsedOnlyAfterTheCallerChecks) {
  const BodyCase& c = GetParam();
  bool handled = false;
  // The folder need not exist, because each row should end before any file is touched.
  platform::Router router(config::page_permissions(), "main", [] { return support::Result<fs::path>("/nonexistent"); },
                          [&](std::string_view, const support::Json&, platform::AppReply) { handled = true; });
  std::optional<platform::PayloadResult> answer;
  router.route(c.caller, c.command, c.body, [&](platform::PayloadResult r) { answer = std::move(r); });
  ASSERT_TRUE(answer && !*answer) << "refused";
  EXPECT_FALSE(handled);
  if (c.answer) {
    EXPECT_EQ(answer->error(), c.answer);
  } else {
    // Parsing the same body here yields the expected text, so the test follows the reader's
    // wording and still requires the router to pass it on unchanged.
    EXPECT_EQ(answer->error(), support::parse_json(c.body).error());
  }
}

// "{not json" sent to runtime_status appears with both outcomes: loopback gets "runtime_status not
// allowed", the page gets the parse error, so only the caller makes the difference.
INSTANTIATE_TEST_SUITE_P(Table, BrokenBodies, ::testing::Values(
    BodyCase{"loopback_program_command", loopback, "runtime_status", "{not json", "runtime_status not allowed"},
    BodyCase{"other_window_program_command", other_window, "runtime_status", "[1,", "runtime_status not allowed"},
    BodyCase{"loopback_shell_command", loopback, "plugin:fs|read_dir", "{not json", "plugin:fs|read_dir not allowed"},
    BodyCase{"page_program_command", page, "runtime_status", "{not json", nullptr},
    BodyCase{"page_shell_command", page, "plugin:fs|read_dir", "[1,", nullptr}));
}  // namespace
