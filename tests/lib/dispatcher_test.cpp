/*
 * Sends command names with JSON arguments through lib::dispatch and checks the one answer that
 * comes back. The expected path is: find the command, decode its arguments, check their values,
 * resolve the runtime root, run the body, answer with compact JSON or an error text. The fixture
 * swaps the process-wide table of bodies for recording fakes and restores the defaults afterwards;
 * recorded calls and counted folder lookups show how far a command got. Further tests replace
 * single bodies to observe threads and exceptions, or compare the dispatcher with the published
 * contract.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "lib/command_bodies.hpp"
#include "lib/command_contract.hpp"
#include "lib/dispatcher.hpp"
#include "lib/tasks.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// The session commands of the hub accept exactly this shape, 64 lowercase hexadecimal digits; the
// uppercase twin is refused. runtime_play has no such rule and takes "tok" or even an empty
// session.
const std::string lower_token(64, 'a');
const std::string upper_token(64, 'A');

// An application whose data folder lookups are counted (and may fail).
struct CountingApp {
  // Shared, because the lambda below keeps its own reference, and atomic, because the lookup may
  // happen on a worker thread while the test thread reads the count.
  std::shared_ptr<std::atomic<int>> lookups = std::make_shared<std::atomic<int>>(0);
  platform::App app;
  CountingApp(fs::path data, bool fails = false) {
    // The captures are copies and not this, so the App stays usable wherever it is copied to,
    // independently of the CountingApp it came from.
    app.data_dir = [lookups = lookups, data, fails]() -> support::Result<fs::path> {
      ++*lookups;
      if (fails) return support::fail("unknown path");
      return data;
    };
    // Does nothing, so a command that asks for a restart cannot disturb the test process.
    app.request_restart = [](fs::path) {};
  }
};

// Three outcomes are kept apart: an unknown name (handled is false), a known command that stayed
// silent (answer is empty), and an answer, which itself holds either a text or an error.
struct Call {
  bool handled;
  std::optional<lib::Answer> answer;  // empty: no answer within the wait
};

// Makes the callback interface synchronous: dispatches, then waits for the answer. args_text must
// be valid JSON. The promise and the counter are shared with the callback because an answer may
// still arrive after the wait has run out and this function has returned.
Call call(const platform::App& app, std::string_view name, const std::string& args_text,
          std::chrono::milliseconds wait = 10s) {
  auto args = support::parse_json(args_text);
  EXPECT_TRUE(args) << args.error();
  auto promise = std::make_shared<std::promise<lib::Answer>>();
  auto future = promise->get_future();
  auto answers = std::make_shared<std::atomic<int>>(0);
  bool handled = lib::dispatch(app, name, *args, [promise, answers](lib::Answer answer) {
    // Only the first answer reaches the promise. Setting it a second time would throw inside the
    // dispatcher's thread; counting turns that into a readable test failure.
    if (++*answers == 1) promise->set_value(std::move(answer));
    else ADD_FAILURE() << "answered twice";
  });
  // An unhandled command is not waited for, since its callback is not going to be called.
  if (!handled || future.wait_for(wait) != std::future_status::ready) return {handled, std::nullopt};
  return {handled, future.get()};
}

// The root an immediate body was handed, or the resolver's text in parentheses.
std::string root_text(const lib::ResolvedLayout& layout) {
  return layout ? layout->root().string() : "(" + layout.error() + ")";
}

// Fake bodies that record what they were given and answer a record whose key order must survive.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reference to the table that dispatch itself uses. The fakes capture this, so they must be
    // out of the table before the fixture is destroyed.
    lib::CommandBodies& b = lib::command_bodies();
    b.play = [this](const runtime::Layout& layout, const std::string& session, bool installed, bool managed,
                    const std::optional<std::string>& slug) {
      // The two flags are written as digits without a space, installed first: "10" is an installed
      // profile that is not managed, "01" the opposite. An absent slug shows as "-", which keeps
      // it apart from an empty one.
      return record("play " + layout.root().string() + " " + session + " " + std::to_string(installed) +
                    std::to_string(managed) + " " + slug.value_or("-"));
    };
    b.status = [this](const runtime::Layout& layout) { return record("status " + layout.root().string()); };
    b.prepare = [this](const runtime::Layout& layout) { return record("prepare " + layout.root().string()); };
    b.install = [this](const runtime::Layout& layout) { return record("install " + layout.root().string()); };
    b.save_ram = [this](const runtime::Layout& layout, std::uint32_t ram) {
      return record("save_ram " + layout.root().string() + " " + std::to_string(ram));
    };
    b.check_hub_update = [this](const platform::App&) { return record("check_hub_update"); };
    b.load_hub_session = [this] { return record("load_hub_session"); };
    b.save_hub_session = [this](const std::optional<std::string>& token) {
      return record("save_hub_session " + token.value_or("-"));
    };
    b.java_probe = [this](const runtime::Layout& layout) { return record("java_probe " + layout.root().string()); };
    // A successful self-update is never answered, so the fake one fails with its record.
    b.install_hub_update = [this](const platform::App&, const fs::path& root, const std::string& version) {
      std::string what = "install_hub_update " + root.string() + " " + version;
      // Only the entry in calls_ matters here; the successful answer that record builds is
      // dropped.
      record(what);
      return lib::BodyResult(support::fail(what));
    };
    b.forget_hub_session = [this](const std::string& token) { return record("forget_hub_session " + token); };
    b.launch_check = [this](const runtime::Layout& layout) { return record("launch_check " + layout.root().string()); };
    b.session_stop = [this] { return record("session_stop"); };
    // Takes the resolution result and not a finished layout, so root_text has to cope with both a
    // root and an error.
    b.session_start = [this](const lib::ResolvedLayout& layout, bool fail) {
      return record("session_start " + root_text(layout) + " " + std::to_string(fail));
    };
    b.session_status = [this] { return record("session_status"); };
    // This body returns the JSON itself, without a result around it, hence the dereference.
    b.install_progress = [this] { return *record("install_progress"); };
    b.selected_version = [this](const lib::ResolvedLayout& layout, const std::string& slug) {
      return record("selected_version " + root_text(layout) + " " + slug);
    };
  }
  // Restores the real bodies even after a failed test, so neither a fake nor a replacement set by
  // a single test reaches the next one.
  void TearDown() override { lib::command_bodies() = lib::default_bodies(); }

  // Bodies of task commands run on other threads, so the list is locked. The answer puts "z"
  // before "a" on purpose: a serialiser that sorts keys would turn them round and fail the
  // comparison. The null value shows that such fields are written out and not left away.
  lib::BodyResult record(std::string what) {
    std::lock_guard lock(mutex_);
    calls_.push_back(what);
    support::OrderedJson answer;
    answer["z"] = what;
    answer["a"] = nullptr;
    return answer;
  }
  std::vector<std::string> calls() {
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::lock_guard lock(mutex_);
    return calls_;
  }

  test::TempDir data_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The runtime root is this fixed folder under the data folder that the App reports.
std::string root_of(const test::TempDir& data) { return (data.path() / "kormeda-runtime").string(); }

struct RefusedCase {
  const char* name;
  std::string args;
  std::string answer;
};

class RefusedArgumentsTest : public DispatcherTest, public ::testing::WithParamInterface<RefusedCase> {};

// The counters prove the order: with a refused argument neither the data folder has been asked for
// nor a body called.
TEST_P(RefusedArgumentsTest, AnswersTheDecodingOrCheckTextAndRunsNothing) {
  const RefusedCase& c = GetParam();
  CountingApp counted(data_.path());
  Call result = call(counted.app, c.name, c.args);
  ASSERT_TRUE(result.handled);
  ASSERT_TRUE(result.answer.has_value());
  ASSERT_FALSE(result.answer->has_value()) << result.answer->value();
  EXPECT_EQ(result.answer->error(), c.answer);
  EXPECT_EQ(*counted.lookups, 0) << "the root is resolved only after the checks";
  EXPECT_TRUE(calls().empty());
}

std::string invalid(const char* key, const char* name, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `" + name + "`: " + reason;
}
// The missing-key text is itself the reason inside the general one, so the command appears twice:
// "invalid args `fail` for command `runtime_session_start`: command runtime_session_start missing
// required key fail".
std::string missing(const char* key, const char* name) {
  return invalid(key, name, std::string("command ") + name + " missing required key " + key);
}
// One text serves for too small, too large and off the 512 step.
const std::string ram_rule = "RAM: 1024–32768 MiB, po 512 MiB.";

// Arguments that are not an object, such as [] or null, count as an object without keys. The
// session is decoded first, so a bad installedProfile beside a missing session still reports the
// session. A wrong JSON type says "invalid type", a whole number outside u32 says "invalid value":
// 4294967296 is 2^32, one past the largest. The RAM cases each break one bound: 1025 lies in range
// but off the step, 33280 is 65 × 512 and so on the step but above 32768. Tokens fail with 63
// digits, with 65, and with a "g".
INSTANTIATE_TEST_SUITE_P(Table, RefusedArgumentsTest, ::testing::Values(
    RefusedCase{"runtime_play", "{}", missing("session", "runtime_play")},
    RefusedCase{"runtime_play", "[]", missing("session", "runtime_play")},
    RefusedCase{"runtime_play", "null", missing("session", "runtime_play")},
    RefusedCase{"runtime_play", R"({"Session":"t"})", missing("session", "runtime_play")},
    RefusedCase{"runtime_play", R"({"session":null})",
                invalid("session", "runtime_play", "invalid type: null, expected a string")},
    RefusedCase{"runtime_play", R"({"session":5})",
                invalid("session", "runtime_play", "invalid type: integer `5`, expected a string")},
    RefusedCase{"runtime_play", R"({"session":"t","installedProfile":"true"})",
                invalid("installedProfile", "runtime_play", R"(invalid type: string "true", expected a boolean)")},
    RefusedCase{"runtime_play", R"({"installedProfile":"true"})", missing("session", "runtime_play")},
    RefusedCase{"runtime_play", R"({"session":"t","managedOstrale":1})",
                invalid("managedOstrale", "runtime_play", "invalid type: integer `1`, expected a boolean")},
    RefusedCase{"runtime_play", R"({"session":"t","serverSlug":true})",
                invalid("serverSlug", "runtime_play", "invalid type: boolean `true`, expected a string")},
    RefusedCase{"runtime_save_ram", "{}", missing("ramMb", "runtime_save_ram")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":"4096"})",
                invalid("ramMb", "runtime_save_ram", R"(invalid type: string "4096", expected u32)")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":4096.5})",
                invalid("ramMb", "runtime_save_ram", "invalid type: floating point `4096.5`, expected u32")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":-512})",
                invalid("ramMb", "runtime_save_ram", "invalid value: integer `-512`, expected u32")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":4294967296})",
                invalid("ramMb", "runtime_save_ram", "invalid value: integer `4294967296`, expected u32")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":null})",
                invalid("ramMb", "runtime_save_ram", "invalid type: null, expected u32")},
    RefusedCase{"runtime_save_ram", R"({"ramMb":1023})", ram_rule},
    RefusedCase{"runtime_save_ram", R"({"ramMb":1025})", ram_rule},
    RefusedCase{"runtime_save_ram", R"({"ramMb":32769})", ram_rule},
    RefusedCase{"runtime_save_ram", R"({"ramMb":33280})", ram_rule},
    RefusedCase{"runtime_save_ram", R"({"ramMb":0})", ram_rule},
    RefusedCase{"install_hub_update", "{}", missing("expectedVersion", "install_hub_update")},
    RefusedCase{"install_hub_update", R"({"expectedVersion":1})",
                invalid("expectedVersion", "install_hub_update", "invalid type: integer `1`, expected a string")},
    RefusedCase{"save_hub_session", R"({"token":")" + upper_token + R"("})", "Invalid Hub session."},
    RefusedCase{"save_hub_session", R"({"token":")" + lower_token.substr(1) + R"("})", "Invalid Hub session."},
    RefusedCase{"save_hub_session", R"({"token":")" + lower_token + R"(0"})", "Invalid Hub session."},
    RefusedCase{"save_hub_session", R"({"token":""})", "Invalid Hub session."},
    RefusedCase{"save_hub_session", R"({"token":")" + std::string(63, 'f') + R"(g"})", "Invalid Hub session."},
    RefusedCase{"save_hub_session", R"({"token":7})",
                invalid("token", "save_hub_session", "invalid type: integer `7`, expected a string")},
    RefusedCase{"forget_hub_session", "{}", missing("token", "forget_hub_session")},
    RefusedCase{"forget_hub_session", R"({"token":null})",
                invalid("token", "forget_hub_session", "invalid type: null, expected a string")},
    RefusedCase{"forget_hub_session", R"({"token":")" + upper_token + R"("})", "Invalid Hub session."},
    RefusedCase{"runtime_session_start", "{}", missing("fail", "runtime_session_start")},
    RefusedCase{"runtime_session_start", R"({"fail":null})",
                invalid("fail", "runtime_session_start", "invalid type: null, expected a boolean")},
    RefusedCase{"runtime_session_start", R"({"fail":"false"})",
                invalid("fail", "runtime_session_start", R"(invalid type: string "false", expected a boolean)")},
    RefusedCase{"runtime_selected_version", "{}", missing("slug", "runtime_selected_version")},
    RefusedCase{"runtime_selected_version", R"({"slug":null})",
                invalid("slug", "runtime_selected_version", "invalid type: null, expected a string")}));

// lookups is how often the data folder may be asked for: once for commands that need the runtime
// root, zero for the rest.
struct AcceptedCase {
  const char* name;
  std::string args;
  std::string body_call;  // "{root}" stands for the runtime root
  int lookups;
};

class AcceptedArgumentsTest : public DispatcherTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedArgumentsTest, CallsTheBodyWithDecodedValuesAndAnswersCompactJson) {
  const AcceptedCase& c = GetParam();
  CountingApp counted(data_.path());
  Call result = call(counted.app, c.name, c.args);
  ASSERT_TRUE(result.handled);
  ASSERT_TRUE(result.answer.has_value());
  // The temporary folder differs from run to run, so the table holds a placeholder that is filled
  // in here.
  std::string expected_call = std::regex_replace(c.body_call, std::regex("\\{root\\}"), root_of(data_));
  if (std::string(c.name) == "install_hub_update") {
    // Its fake body fails; a successful one is never answered.
    EXPECT_EQ(result.answer->error(), expected_call);
  } else {
    ASSERT_TRUE(result.answer->has_value()) << result.answer->error();
    // Compares the exact text, which covers key order and the absence of spaces as well as the
    // values.
    EXPECT_EQ(**result.answer, support::compact(support::OrderedJson{{"z", expected_call}, {"a", nullptr}}));
  }
  // The whole list is compared, so a body called twice, or a second body called besides, fails
  // too.
  EXPECT_EQ(calls(), std::vector<std::string>{expected_call});
  EXPECT_EQ(*counted.lookups, c.lookups);
}

// For optional arguments null means the same as absent. Unknown keys are ignored whatever their
// value: "installed_profile" with a string raises no type error, because only the spelling
// "installedProfile" is decoded. 1024 and 32768 show that both ends of the RAM range belong to it,
// and 1536 is the first step above the lower end.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedArgumentsTest, ::testing::Values(
    AcceptedCase{"runtime_play", R"({"session":"tok"})", "play {root} tok 00 -", 1},
    AcceptedCase{"runtime_play", R"({"session":"tok","installedProfile":null,"managedOstrale":null,"serverSlug":null})",
                 "play {root} tok 00 -", 1},
    AcceptedCase{"runtime_play", R"({"session":"tok","installedProfile":false,"managedOstrale":false})",
                 "play {root} tok 00 -", 1},
    AcceptedCase{"runtime_play", R"({"session":"tok","installedProfile":true})", "play {root} tok 10 -", 1},
    AcceptedCase{"runtime_play", R"({"session":"tok","managedOstrale":true,"serverSlug":"survival"})",
                 "play {root} tok 01 survival", 1},
    AcceptedCase{"runtime_play", R"({"session":"","extra":[1,2],"installed_profile":"x"})", "play {root}  00 -", 1},
    AcceptedCase{"runtime_status", "{}", "status {root}", 1},
    AcceptedCase{"runtime_status", R"({"unused":true})", "status {root}", 1},
    AcceptedCase{"runtime_prepare", "{}", "prepare {root}", 1},
    AcceptedCase{"runtime_install", "null", "install {root}", 1},
    AcceptedCase{"runtime_save_ram", R"({"ramMb":1024})", "save_ram {root} 1024", 1},
    AcceptedCase{"runtime_save_ram", R"({"ramMb":1536,"other":"x"})", "save_ram {root} 1536", 1},
    AcceptedCase{"runtime_save_ram", R"({"ramMb":32768})", "save_ram {root} 32768", 1},
    AcceptedCase{"runtime_save_ram", R"({"ramMb":4096})", "save_ram {root} 4096", 1},
    AcceptedCase{"check_hub_update", "{}", "check_hub_update", 0},
    AcceptedCase{"load_hub_session", "{}", "load_hub_session", 0},
    AcceptedCase{"save_hub_session", "{}", "save_hub_session -", 0},
    AcceptedCase{"save_hub_session", R"({"token":null})", "save_hub_session -", 0},
    AcceptedCase{"save_hub_session", R"({"token":")" + lower_token + R"("})", "save_hub_session " + lower_token, 0},
    AcceptedCase{"runtime_java_probe", "{}", "java_probe {root}", 1},
    AcceptedCase{"install_hub_update", R"({"expectedVersion":"0.1.61"})", "install_hub_update {root} 0.1.61", 1},
    AcceptedCase{"forget_hub_session", R"({"token":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})",
                 "forget_hub_session 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 0},
    AcceptedCase{"runtime_launch_check", "{}", "launch_check {root}", 1},
    AcceptedCase{"runtime_session_stop", "{}", "session_stop", 0},
    AcceptedCase{"runtime_session_start", R"({"fail":true})", "session_start {root} 1", 1},
    AcceptedCase{"runtime_session_start", R"({"fail":false,"x":1})", "session_start {root} 0", 1},
    AcceptedCase{"runtime_session_status", "{}", "session_status", 0},
    AcceptedCase{"runtime_install_progress", "{}", "install_progress", 0},
    AcceptedCase{"runtime_selected_version", R"({"slug":"survival"})", "selected_version {root} survival", 1}));

struct RootCase {
  const char* name;
  const char* args;
};

class UnresolvedRootTest : public DispatcherTest, public ::testing::WithParamInterface<RootCase> {};

// A failed lookup ends the command: its text is passed on unchanged, it is tried once, and the
// body never starts.
TEST_P(UnresolvedRootTest, AnswersTheResolverTextAndSkipsTheBody) {
  CountingApp failing(data_.path(), true);
  Call result = call(failing.app, GetParam().name, GetParam().args);
  ASSERT_TRUE(result.answer.has_value());
  EXPECT_EQ(result.answer->error(), "unknown path");
  EXPECT_EQ(*failing.lookups, 1);
  EXPECT_TRUE(calls().empty());
}

// The arguments are valid here, so nothing but the failing lookup can be the cause of the error.
INSTANTIATE_TEST_SUITE_P(EightRootCommands, UnresolvedRootTest, ::testing::Values(
    RootCase{"runtime_play", R"({"session":"t"})"}, RootCase{"runtime_status", "{}"},
    RootCase{"runtime_prepare", "{}"}, RootCase{"runtime_install", "{}"},
    RootCase{"runtime_save_ram", R"({"ramMb":2048})"}, RootCase{"runtime_java_probe", "{}"},
    RootCase{"runtime_launch_check", "{}"}, RootCase{"install_hub_update", R"({"expectedVersion":"1.0.0"})"}));

// Their bodies answer a failed resolution at their own step, so they get it instead of being skipped.
TEST_F(DispatcherTest, ImmediateRootCommandsHandTheResolverTextToTheBody) {
  CountingApp failing(data_.path(), true);
  // The parentheses come from root_text and show that the body ran and received the error; the
  // command itself still succeeds.
  EXPECT_EQ(call(failing.app, "runtime_session_start", R"({"fail":true})").answer->value(),
            R"({"z":"session_start (unknown path) 1","a":null})");
  EXPECT_EQ(call(failing.app, "runtime_selected_version", R"({"slug":"s1"})").answer->value(),
            R"({"z":"selected_version (unknown path) s1","a":null})");
  // One lookup for each of the two commands.
  EXPECT_EQ(*failing.lookups, 2);
}

// Both faults are offered at once to see which is reported. 1023 breaks the RAM rule and gets that
// text with no lookup at all; 1024 is valid, so the failing root comes to light after one lookup.
TEST_F(DispatcherTest, RamRuleComesBeforeTheRoot) {
  CountingApp failing(data_.path(), true);
  EXPECT_EQ(call(failing.app, "runtime_save_ram", R"({"ramMb":1023})").answer->error(), ram_rule);
  EXPECT_EQ(*failing.lookups, 0);
  EXPECT_EQ(call(failing.app, "runtime_save_ram", R"({"ramMb":1024})").answer->error(), "unknown path");
  EXPECT_EQ(*failing.lookups, 1);
}

class UnknownNameTest : public DispatcherTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnknownNameTest, IsNotHandledAndNeverAnswered) {
  CountingApp counted(data_.path());
  // No waiting is needed: a name that is not handled returns before the future is looked at.
  Call result = call(counted.app, GetParam(), "{}", 0ms);
  EXPECT_FALSE(result.handled);
  EXPECT_FALSE(result.answer.has_value());
  EXPECT_EQ(lib::not_found(GetParam()), "Command " + GetParam() + " not found");
  EXPECT_TRUE(calls().empty());
}

// Names must match in full and in case: one letter short, one too many, a blank at either end, or
// a mere prefix are all unknown. The last one is "runtime_play" plus a NUL, 13 characters in all;
// a comparison that stops at the NUL would take it for the real command.
INSTANTIATE_TEST_SUITE_P(Table, UnknownNameTest, ::testing::Values(
    "Runtime_status", "RUNTIME_PLAY", "runtime_Play", "runtime_statu", "runtime_status ", " runtime_status",
    "runtime_install_progres", "runtime_install_progresss", "", "runtime_session", "plugin:opener|open_url",
    std::string("runtime_play\0", 13)));

TEST_F(DispatcherTest, ImmediateCommandsAnswerOnTheCallingThreadBeforeReturning) {
  std::thread::id body_thread;
  // Capturing locals by reference is fine only because this command finishes before dispatch
  // returns, which is the very thing being tested.
  lib::command_bodies().session_status = [&] {
    body_thread = std::this_thread::get_id();
    return lib::BodyResult(support::OrderedJson(nullptr));
  };
  CountingApp counted(data_.path());
  std::optional<lib::Answer> answer;
  ASSERT_TRUE(lib::dispatch(counted.app, "runtime_session_status", support::Json::object(),
                            [&](lib::Answer a) { answer = std::move(a); }));
  // Read without any waiting: an answer delivered later from another thread would not be here yet.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->value(), "null");
  EXPECT_EQ(body_thread, std::this_thread::get_id());
}

TEST_F(DispatcherTest, TaskCommandsReturnAtOnceAndRunConcurrentlyOnBlockingThreads) {
  // Six calls of one command: all bodies must be inside at once, more than the asynchronous workers.
  constexpr int calls_at_once = 6;
  // Each body waits until all six have arrived. Were they run one after another, or on fewer than
  // six threads, the first would never get past the latch and the wait of ten seconds below would
  // fail.
  std::latch all_inside(calls_at_once);
  std::mutex threads_mutex;
  std::set<std::thread::id> threads;
  lib::command_bodies().status = [&](const runtime::Layout&) {
    {
      // The lock ends with this block, before the latch. A body that kept it while waiting would
      // shut the others out, and the latch would never open.
      std::lock_guard lock(threads_mutex);
      threads.insert(std::this_thread::get_id());
    }
    all_inside.arrive_and_wait();
    return lib::BodyResult(support::OrderedJson("done"));
  };
  CountingApp counted(data_.path());
  std::vector<std::future<lib::Answer>> answers;
  for (int i = 0; i < calls_at_once; ++i) {
    auto promise = std::make_shared<std::promise<lib::Answer>>();
    answers.push_back(promise->get_future());
    ASSERT_TRUE(lib::dispatch(counted.app, "runtime_status", support::Json::object(),
                              [promise](lib::Answer a) { promise->set_value(std::move(a)); }));
  }
  // Collecting all answers first also means that the bodies have finished with the set, so it can
  // be read below without the lock.
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get().value(), "\"done\"");
  }
  // Six different ids mean that no thread served two calls, and the next check that the calling
  // thread served none.
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(calls_at_once));
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// The contract the page checks against must say what the dispatcher decodes: every listed argument is the one
// decoded under its key, and nothing else is required.
TEST_F(DispatcherTest, EveryCommandDecodesTheArgumentsItsContractLists) {
  auto contract = lib::command_contract();
  CountingApp counted(data_.path());
  for (const auto& command : contract["commands"]) {
    const std::string name = command["name"];
    SCOPED_TRACE(name);
    support::Json valid = support::Json::object();
    for (const auto& arg : command["arguments"]) {
      const std::string type = arg["type"];
      // One value for each type that also passes the value checks: 4096 is a multiple of 512
      // within the RAM range, and the token suits the session commands as well as any plain
      // string.
      valid[arg["key"].get<std::string>()] =
          type == "u32" ? support::Json(4096) : type == "boolean" ? support::Json(false) : support::Json(lower_token);
    }
    Call accepted = call(counted.app, name, valid.dump());
    ASSERT_TRUE(accepted.answer.has_value());
    // An error is tolerated as long as it is not about decoding: the fake install_hub_update
    // always fails with its own record. rfind with position 0 tests for a prefix.
    if (!accepted.answer->has_value()) {
      EXPECT_EQ(accepted.answer->error().rfind("invalid args", 0), std::string::npos) << accepted.answer->error();
    }
    for (const auto& arg : command["arguments"]) {
      const std::string key = arg["key"];
      support::Json wrong = valid;
      // An array is wrong for all three types, so a single bad value is enough. All other
      // arguments stay valid, which means the key named in the error must be this one.
      wrong[key] = support::Json::array();
      Call refused = call(counted.app, name, wrong.dump());
      ASSERT_TRUE(refused.answer.has_value());
      ASSERT_FALSE(refused.answer->has_value()) << key;
      EXPECT_EQ(refused.answer->error().rfind("invalid args `" + key + "` for command `" + name + "`: ", 0), 0u)
          << refused.answer->error();
      // Leaving out an optional argument is allowed, so only required ones go on to the
      // missing-key check.
      if (arg["optional"]) continue;
      support::Json without = valid;
      without.erase(key);
      Call missed = call(counted.app, name, without.dump());
      ASSERT_TRUE(missed.answer.has_value());
      ASSERT_FALSE(missed.answer->has_value()) << key;
      EXPECT_EQ(missed.answer->error(), missing(key.c_str(), name.c_str()));
    }
  }
}

// The records the contract names are the ones the real bodies answer.
TEST_F(DispatcherTest, RealBodiesAnswerTheKeysOfTheirContractRecords) {
  // Replaces the fakes from SetUp. The four commands below take no arguments, and their root lies
  // in the temporary data folder.
  lib::command_bodies() = lib::default_bodies();
  auto contract = lib::command_contract();
  CountingApp counted(data_.path());
  for (const char* name : {"runtime_status", "runtime_prepare", "runtime_session_status", "runtime_install_progress"}) {
    SCOPED_TRACE(name);
    std::string record;
    for (const auto& command : contract["commands"]) {
      // A command names its answer record, and the fields of that record are then looked up under
      // "records".
      if (command["name"] == name) record = command["answer"];
    }
    std::vector<std::string> expected;
    for (const auto& field : contract["records"][record]) expected.push_back(field["key"]);
    Call result = call(counted.app, name, "{}");
    ASSERT_TRUE(result.answer.has_value());
    ASSERT_TRUE(result.answer->has_value()) << result.answer->error();
    // Parsed with the order kept, because the keys are compared as a sequence: the right fields in
    // another order would fail as well.
    auto answer = support::parse_ordered_json(**result.answer);
    ASSERT_TRUE(answer) << answer.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer->items()) keys.push_back(key);
    EXPECT_EQ(keys, expected);
  }
}

struct PanicCase {
  const char* name;
  std::string args;
  // Runs after SetUp and so overrides one fake while the others stay in place.
  std::function<void(lib::CommandBodies&)> arrange;
  std::string pattern;
};

class PanickingBodyTest : public DispatcherTest, public ::testing::WithParamInterface<PanicCase> {};

TEST_P(PanickingBodyTest, AnswersTheWorkerFailureText) {
  GetParam().arrange(lib::command_bodies());
  CountingApp counted(data_.path());
  Call result = call(counted.app, GetParam().name, GetParam().args);
  ASSERT_TRUE(result.answer.has_value());
  ASSERT_FALSE(result.answer->has_value());
  // regex_match has to cover the whole text, so anything before or after the pattern is a failure.
  // The pattern leaves the task number open.
  EXPECT_TRUE(std::regex_match(result.answer->error(), std::regex(GetParam().pattern))) << result.answer->error();
}

// Takes the exception by value and throws a copy from the status body. Being generic, it can also
// throw something that is not a std::exception, such as the int 42.
auto throwing_root_body(auto thrown) {
  return [thrown](lib::CommandBodies& b) {
    b.status = [thrown](const runtime::Layout&) -> lib::BodyResult { throw thrown; };
  };
}

INSTANTIATE_TEST_SUITE_P(Table, PanickingBodyTest, ::testing::Values(
    PanicCase{"runtime_status", "{}", throwing_root_body(std::runtime_error("disk \"gone\"\\\n")),
              R"(task [1-9][0-9]* panicked with message "disk \\"gone\\"\\\\\\n")"},
    PanicCase{"runtime_status", "{}", throwing_root_body(std::runtime_error("")),
              R"(task [1-9][0-9]* panicked with message "")"},
    PanicCase{"runtime_status", "{}", throwing_root_body(42), R"(task [1-9][0-9]* panicked)"},
    PanicCase{"load_hub_session", "{}",
              [](lib::CommandBodies& b) { b.load_hub_session = []() -> lib::BodyResult { throw std::runtime_error("x"); }; },
              R"(The system credential store is unavailable\.)"},
    PanicCase{"save_hub_session", "{}",
              [](lib::CommandBodies& b) {
                b.save_hub_session = [](const std::optional<std::string>&) -> lib::BodyResult { throw 1; };
              },
              R"(The system credential store is unavailable\.)"},
    PanicCase{"forget_hub_session", R"({"token":")" + lower_token + R"("})",
              [](lib::CommandBodies& b) {
                b.forget_hub_session = [](const std::string&) -> lib::BodyResult { throw std::bad_alloc(); };
              },
              R"(The system credential store is unavailable\.)"},
    PanicCase{"check_hub_update", "{}",
              [](lib::CommandBodies& b) {
                b.check_hub_update = [](const platform::App&) -> lib::BodyResult { throw std::runtime_error("net"); };
              },
              R"(task [1-9][0-9]* panicked with message "net")"}));

TEST_F(DispatcherTest, TaskFailingBeforeItsBodyIsStillAnsweredOnce) {
  platform::App broken;
  // Throws while the root is being resolved, before the body is reached. The task must treat this
  // like a failing body, or the caller would wait for an answer that never comes.
  broken.data_dir = [&]() -> support::Result<fs::path> { throw std::runtime_error("no resolver"); };
  Call result = call(broken, "runtime_status", "{}");
  ASSERT_TRUE(result.answer.has_value());
  EXPECT_TRUE(std::regex_match(result.answer->error(), std::regex(R"(task [0-9]+ panicked with message "no resolver")")))
      << result.answer->error();
  EXPECT_TRUE(calls().empty());
}

TEST_F(DispatcherTest, BodyFailureIsAnsweredUnchanged) {
  // An error returned by a body is an ordinary answer: it gets no prefix and no task number,
  // unlike a thrown one.
  lib::command_bodies().launch_check = [](const runtime::Layout&) { return lib::BodyResult(support::fail("Instalace nebo kontrola již probíhá")); };
  CountingApp counted(data_.path());
  EXPECT_EQ(call(counted.app, "runtime_launch_check", "{}").answer->error(), "Instalace nebo kontrola již probíhá");
}

// Joining the workers is the way to know that the task has ended, and the process's task runtime stays shut down
// after it: the case runs in a process of its own.
TEST_F(DispatcherTest, SuccessfulSelfUpdateIsNeverAnswered) {
  // In this style the child process starts the test binary anew and runs just this test, instead
  // of forking a process that may already have worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The order inside matters: first wait for the body, then shut the task runtime down, then read
  // the counter. Read before the shutdown, it could miss an answer still on its way. The exit code
  // is 0 only if the body ran and nothing was answered, and the line on stderr tells which of the
  // two went wrong. std::_Exit leaves without running destructors of static objects.
  EXPECT_EXIT(
      {
        std::promise<void> body_ran;
        lib::command_bodies().install_hub_update = [&](const platform::App&, const fs::path&, const std::string&) {
          // Tells silence after a finished body apart from silence because the command never got
          // that far.
          body_ran.set_value();
          return lib::BodyResult(support::OrderedJson(nullptr));
        };
        CountingApp counted(data_.path());
        std::atomic<int> answers = 0;
        const bool dispatched = lib::dispatch(counted.app, "install_hub_update",
                                              support::Json{{"expectedVersion", "0.1.61"}}, [&](lib::Answer) { ++answers; });
        const bool ran = dispatched && body_ran.get_future().wait_for(10s) == std::future_status::ready;
        lib::tasks().shutdown();
        std::fprintf(stderr, "ran %d, answers %d\n", ran ? 1 : 0, answers.load());
        std::_Exit(ran && answers.load() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^ran 1, answers 0\n$");
}

}  // namespace
