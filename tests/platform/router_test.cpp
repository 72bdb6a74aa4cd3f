#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/page_scripts.hpp"
#include "platform/router.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct Routed {
  std::vector<std::string> handled;  // names that reached the program's handler
  std::optional<platform::PayloadResult> answer;
};

struct RouteCase {
  const char* name;
  platform::Caller caller;
  const char* command;
  bool reaches_handler;
  const char* refusal;  // when it does not
};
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
  support::Json args = {{"path", "backgrounds"}, {"options", {{"baseDir", 14}}}};
  router.route(c.caller, c.command, args, [&](platform::PayloadResult r) { routed.answer = std::move(r); });
  ASSERT_TRUE(routed.answer) << "answered synchronously";
  if (c.reaches_handler) {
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

const platform::Caller page{.local_page = true, .origin = "brivel://localhost", .window = "main", .webview = "main"};
const platform::Caller other_window{.local_page = true, .origin = "brivel://localhost", .window = "second", .webview = "second"};
const platform::Caller loopback{.local_page = false, .origin = "http://127.0.0.1:5173", .window = "main", .webview = "main"};

INSTANTIATE_TEST_SUITE_P(Table, Routing, ::testing::Values(
    RouteCase{"page_program_command", page, "runtime_status", true, nullptr},
    RouteCase{"page_unknown_name", page, "x", true, nullptr},
    RouteCase{"other_window_program_command", other_window, "runtime_status", false, "runtime_status not allowed"},
    RouteCase{"loopback_program_command", loopback, "runtime_install_progress", false, "runtime_install_progress not allowed"},
    RouteCase{"page_shell_command", page, "plugin:fs|read_dir", false, nullptr},
    RouteCase{"other_window_shell_command", other_window, "plugin:fs|read_dir", false, "plugin:fs|read_dir not allowed"},
    RouteCase{"loopback_shell_command", loopback, "plugin:fs|read_dir", false, "plugin:fs|read_dir not allowed"},
    RouteCase{"page_unlisted_shell_command", page, "plugin:fs|write_file", false, "plugin:fs|write_file not allowed"}));

TEST(Routing, ShellCommandOfThePageRunsWithItsScope) {
  test::TempDir temp;
  test::write_file(temp / "backgrounds" / "a.png", "a");
  fs::path data = temp.path();
  platform::Router router(config::page_permissions(), "main", [data] { return support::Result<fs::path>(data); },
                          [](std::string_view, const support::Json&, platform::AppReply) { FAIL(); });
  std::optional<platform::PayloadResult> answer;
  router.route(page, "plugin:fs|read_dir", {{"path", "backgrounds"}, {"options", {{"baseDir", 14}}}},
               [&](platform::PayloadResult r) { answer = std::move(r); });
  ASSERT_TRUE(answer && *answer) << (answer ? answer->error() : "no answer");
  EXPECT_NE((*answer)->body.find("\"a.png\""), std::string::npos);
}

struct CallOrigin {
  const char* name;
  const char* origin;
  const char* referrer;
  const char* shown;
  bool local;
};
void PrintTo(const CallOrigin& c, std::ostream* os) { *os << c.name; }

class CallOrigins : public ::testing::TestWithParam<CallOrigin> {};

TEST_P(CallOrigins, AreJudgedByWhatTheBrowserSets) {
  const CallOrigin& c = GetParam();
  EXPECT_EQ(platform::is_local_page_call(c.origin, c.referrer, c.shown), c.local);
}

INSTANTIATE_TEST_SUITE_P(Table, CallOrigins, ::testing::Values(
    CallOrigin{"page_referrer", "", "brivel://localhost/index.html", "brivel://localhost/index.html", true},
    CallOrigin{"page_origin", "brivel://localhost", "", "brivel://localhost/index.html", true},
    CallOrigin{"loopback_origin", "http://127.0.0.1:8000", "brivel://localhost/index.html", "brivel://localhost/index.html", false},
    CallOrigin{"opaque_origin", "null", "", "brivel://localhost/index.html", false},
    CallOrigin{"loopback_referrer", "", "http://127.0.0.1:8000/frame", "brivel://localhost/index.html", false},
    CallOrigin{"look_alike_host", "", "brivel://localhost.evil/x", "brivel://localhost/index.html", false},
    CallOrigin{"look_alike_origin", "brivel://localhost.evil", "", "brivel://localhost/index.html", false},
    CallOrigin{"user_info_host", "", "brivel://localhost@evil/x", "brivel://localhost/index.html", false},
    CallOrigin{"neither", "", "", "brivel://localhost/index.html", false},
    CallOrigin{"view_left_the_page", "", "brivel://localhost/index.html", "http://127.0.0.1:8000/", false}));
}  // namespace
