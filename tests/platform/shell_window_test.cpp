// Runs the real hub executable (built with the fixture page) in a window and checks, through what the
// fixture page reports to a loopback server, the embedded page, the bridge, the origin checks, the file
// and opener commands, the link interception, the save dialog, the context menu and the persistent local storage.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "platform/window_icon.hpp"
#include "world/catalog.hpp"
#include "world/game_core.hpp"
#include "world/game_world.hpp"
#include "world/https_server.hpp"
#include "world/keyring_session.hpp"
#include "world/living_processes.hpp"
#include "world/ostrale_world.hpp"
#include "world/report_server.hpp"
#include "world/session_bus.hpp"
#include "world/signed_in_world.hpp"
#include "world/silent_server.hpp"
#include "world/stand_in_game.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

// Last: Xlib's macros (Status, None, Bool …) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::dead_url;
using test::game_started_by;
using test::GameWorld;
using test::KeyringSession;
using test::living_games;
using test::living_processes;
using test::ReportServer;
using test::SessionBus;
using test::SignedInWorld;
using test::SilentServer;

// The _NET_WM_ICON of the top-level window of process `pid` (width, height, ARGB pixels), or nothing yet.
std::vector<unsigned long> window_icon_of(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  auto cardinals = [display](Window window, const char* name, long length) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib hands 32-bit items as (sign-extended) longs.
      const auto* values = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<unsigned long>(values[i]) & 0xffffffffUL);
    }
    if (data) XFree(data);
    return out;
  };
  std::vector<unsigned long> icon;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && icon.empty(); ++i) {
      if (cardinals(children[i], "_NET_WM_PID", 1) == std::vector<unsigned long>{static_cast<unsigned long>(pid)}) {
        icon = cardinals(children[i], "_NET_WM_ICON", 1 << 20);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return icon;
}

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

struct HubRun {
  support::ExitStatus status;
  std::string stderr_text;
};

class HubWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env_or_empty("DISPLAY").empty()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    opener_log_ = temp_ / "opener.log";
    opener_ = test::write_file(temp_ / "fake-opener", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + opener_log_.string() + "'\n");
    fs::permissions(opener_, fs::perms::owner_all);
    call_log_ = temp_ / "calls.log";
    data_home_ = temp_ / "data";
    data_dir_ = data_home_ / "net.kormeda.hub";
    picture_ = std::string("\x89PNG\r\n\x1a\n\0\xff", 10) + "picture bytes";
    test::write_file(data_dir_ / "backgrounds" / "picture.png", picture_);
    test::write_file(data_dir_ / "kormeda-runtime" / "settings.json", "{\"ramMb\":4096}");
  }

  std::vector<std::string> environment(bool with_data_folder, const std::string& screenshot = {},
                                       const std::string& restart = {}) {
    std::vector<std::string> env = {
        "DISPLAY=" + env_or_empty("DISPLAY"),
        "PATH=/usr/bin:/bin",
        "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",
        "BRIVEL_TEST_OPENER=" + opener_.string(),
        "BRIVEL_TEST_CALL_LOG=" + call_log_.string(),
        "BRIVEL_TEST_REPORT_URL=" + server_.url("/report"),
        "BRIVEL_TEST_FRAME_URL=" + server_.url("/frame"),
        "BRIVEL_TEST_DEAD_URL=" + dead_url(),
        "BRIVEL_TEST_SILENT_URL=" + silent_.url(),
        "XDG_CACHE_HOME=" + (temp_ / "cache").string(),
        "XDG_CONFIG_HOME=" + (temp_ / "config").string(),
        "XDG_RUNTIME_DIR=" + temp_.path().string(),
    };
    if (!env_or_empty("XAUTHORITY").empty()) env.push_back("XAUTHORITY=" + env_or_empty("XAUTHORITY"));
    if (with_data_folder) {
      env.push_back("HOME=" + (temp_ / "home").string());
      env.push_back("XDG_DATA_HOME=" + data_home_.string());
    }
    if (!screenshot.empty()) env.push_back("BRIVEL_TEST_SCREENSHOT=" + screenshot);
    if (!restart.empty()) env.push_back("BRIVEL_TEST_RESTART=" + restart);
    return env;
  }

  // Starts the hub, lets `during` wait for what the page reports, then waits for the hub to end.
  // `program` is a name in the build folder or an absolute path.
  HubRun run_hub(std::vector<std::string> env, const std::function<void()>& during = {},
               const std::string& program = "brivel-hub-fixture", std::vector<std::string> args = {}) {
    fs::path err = temp_ / ("stderr-" + std::to_string(runs_++) + ".txt");
    auto err_fd = support::open_file(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(err_fd) << err_fd.error();
    support::ChildInvocation child_invocation;
    child_invocation.program = fs::path(BRIVEL_BINARY_DIR) / program;
    child_invocation.args = std::move(args);
    child_invocation.env = std::move(env);
    child_invocation.stdout_mode = support::Stdio::null;
    child_invocation.stderr_mode = support::Stdio::fd;
    child_invocation.stderr_fd = err_fd->get();
    auto child = support::Child::spawn(child_invocation);
    EXPECT_TRUE(child) << child.error();
    if (!child) return {};
    last_pid_ = child->pid();
    if (during) during();
    HubRun run;
    for (auto deadline = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < deadline;) {
      auto done = child->try_wait();
      if (done && *done) {
        run.status = **done;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    if (!run.status.code && !run.status.signal) {
      (void)child->kill(SIGKILL);
      (void)child->wait();
      ADD_FAILURE() << "the hub did not end";
    }
    run.stderr_text = test::read_file(err);
    return run;
  }

  std::vector<std::string> lines(const fs::path& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  test::TempDir temp_;
  ReportServer server_;
  SilentServer silent_;
  fs::path opener_, opener_log_, call_log_, data_home_, data_dir_;
  std::string picture_;
  int runs_ = 0;
  pid_t last_pid_ = -1;
};

std::vector<int> bytes_of(const std::string& text) {
  std::vector<int> out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

TEST_F(HubWindow, PageChecksRunThroughTheEmbeddedPageAndTheBridge) {
  const fs::path artifacts = fs::path(BRIVEL_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path screenshot = artifacts / "shell-window.png";
  fs::remove(screenshot);
  std::optional<support::Json> report;
  std::vector<unsigned long> icon;
  HubRun run = run_hub(environment(true, screenshot.string()), [&] {
    for (auto deadline = std::chrono::steady_clock::now() + 60s; icon.empty() && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(100ms)) {
      icon = window_icon_of(last_pid_);
    }
    report = server_.wait_report(&ReportServer::reports_, 0, 120s);
  });
  ASSERT_TRUE(report) << "no report; hub stderr:\n" << run.stderr_text;
  const support::Json& r = *report;
  ASSERT_FALSE(r.contains("failure")) << r["failure"];
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;

  // The page and its files come from the embedded store under the application scheme.
  EXPECT_EQ(r["href"], "brivel://localhost/index.html");
  EXPECT_EQ(r["desktop"], true);
  EXPECT_EQ(r["styled"], "rgb(12, 34, 56)") << "style sheet served as text/css";
  EXPECT_EQ(r["sample"]["status"], 200);
  EXPECT_EQ(r["sample"]["type"], "application/octet-stream");
  EXPECT_EQ(r["sample"]["bytes"].size(), 771u);
  EXPECT_EQ(r["missingStatus"], 404);

  // Program commands: a built one answers, an unknown name gets the not-found text unchanged.
  EXPECT_EQ(r["progress"]["ok"], true) << r["progress"];
  EXPECT_TRUE(r["progress"]["value"].is_object()) << r["progress"];
  EXPECT_EQ(r["unknown"], (support::Json{{"ok", false}, {"error", "Command x not found"}}));
  EXPECT_EQ(r["unknownNames"]["slash"]["error"], "Command foo/bar not found");
  EXPECT_EQ(r["unknownNames"]["nul"]["error"], std::string("Command a") + '\0' + "b not found");
  const support::Json malformed = {"error", "a call is a command name and its arguments"};
  for (const char* raw : {"number", "nameOnly", "numberName", "objectBody", "loneSurrogateName", "loneSurrogateBody"}) {
    EXPECT_EQ(r["rawMessages"][raw], malformed) << raw;
  }
  // A text with a lone surrogate has no UTF-8 form: a name that holds one is malformed, not cut before it.
  for (const char* name : {"name", "shellName"}) {
    EXPECT_EQ(r["loneSurrogates"][name], (support::Json{{"ok", false}, {"error", malformed[1]}})) << name;
  }
  // A call that WebKit could not carry is refused at once, however the page makes it, not left without an answer.
  for (const char* way : {"bridge", "channel"}) {
    EXPECT_EQ(r["unsendable"][way]["ok"], false) << way << ": " << r["unsendable"][way];
    EXPECT_TRUE(r["unsendable"][way]["error"].is_string()) << way << ": " << r["unsendable"][way];
  }

  // Only the top frame's bridge is the page: the channel called without the bridge's key, by a frame of the
  // page's own file, sandboxed or not, or by an empty child, is refused.
  const support::Json refused = {"error", "runtime_install_progress not allowed"};
  for (const char* raw : {"withoutKey", "wrongKey", "loneSurrogateKey"}) {
    EXPECT_EQ(r["rawMessages"][raw], refused) << raw;
  }
  for (const char* frame : {"sameOrigin", "sandboxed", "emptyChild"}) {
    EXPECT_EQ(r["frames"][frame], refused) << frame;
  }
  EXPECT_EQ(r["postedCall"], 404) << "the scheme serves files only";
  EXPECT_EQ(r["unstored"], (support::Json{{"foo%2Fbar", 404}, {"%00", 404}, {"%zz", 404}}));
  EXPECT_EQ(r["refusedRam"], (support::Json{{"ok", false}, {"error", "RAM: 1024–32768 MiB, po 512 MiB."}}));

  // Shell commands within the permission list.
  EXPECT_EQ(r["dataDir"]["value"], data_dir_.string());
  EXPECT_EQ(r["mkdir"]["ok"], true) << r["mkdir"];
  ASSERT_EQ(r["readDir"]["ok"], true) << r["readDir"];
  EXPECT_EQ(r["readDir"]["value"][0]["name"], "picture.png");
  EXPECT_EQ(r["readDir"]["value"][0]["isFile"], true);
  EXPECT_EQ(r["stat"]["value"]["size"], picture_.size()) << r["stat"];
  EXPECT_TRUE(r["stat"]["value"]["mtime"].is_number()) << r["stat"];
  EXPECT_EQ(r["readFile"]["bytes"], bytes_of(picture_)) << "read_file answers the bytes as a Uint8Array";
  EXPECT_EQ(r["escape"]["ok"], false);
  EXPECT_EQ(r["escape"]["error"], "forbidden path: backgrounds/../kormeda-runtime/settings.json");
  EXPECT_EQ(r["writeFile"]["error"], "plugin:fs|write_file not allowed");
  EXPECT_EQ(r["openHttp"]["ok"], false);

  // Link interception: which clicks were cancelled, and what reached the opener.
  const support::Json expected_links = {
      {"blank-https", true}, {"ctrl-http", true},     {"shift-https", true},     {"meta-https", false},
      {"alt-https", false},  {"page-cancelled", true}, {"blank-mailto", true},    {"ctrl-tel", true},
      {"blank-file", false}, {"middle-button", false}, {"plain-https", false},    {"nested-span", true}};
  EXPECT_EQ(r["links"], expected_links);
  EXPECT_EQ(r["baseTarget"], true);

  // Nothing leaves the page's origin, and no load of another address even starts: the page keeps its commands.
  EXPECT_EQ(r["frameShows"], "about:blank");
  EXPECT_EQ(server_.frame_requests_, 0) << "neither the frame nor the main frame asked the foreign server";
  EXPECT_FALSE(silent_.was_connected()) << "no connection to the server that never answers";
  for (const char* away : {"answering", "refusing", "silent"}) {
    EXPECT_EQ(r["navigations"][away], (support::Json{{"href", "brivel://localhost/index.html"}, {"answers", true}}))
        << away;
  }

  // The window carries the compiled-in icon.
  std::vector<unsigned long> expected_icon = {32, 32};
  const auto rgba = platform::window_icon_rgba();
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    expected_icon.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]);
  }
  ASSERT_EQ(icon.size(), expected_icon.size()) << "_NET_WM_ICON of the window";
  for (std::size_t i = 0; i < icon.size(); ++i) {
    ASSERT_EQ(icon[i], expected_icon[i]) << "_NET_WM_ICON item " << i;
  }

  const auto calls = lines(call_log_);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "runtime_install_progress"), 4) << "only the page's own calls";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "x"), 1);

  std::vector<std::string> opened;
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(50ms)) {
    opened = lines(opener_log_);
    if (opened.size() >= 4) break;
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/base", "https://example.test/blank",
                                              "https://example.test/nested", "https://example.test/shift"}));

  // The window's picture, for people to look at.
  std::string png = test::read_file(screenshot);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  auto be32 = [&](std::size_t at) {
    return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
           (unsigned char)png[at + 3];
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 900u);
}

// The real page, with its content security policy, reaches the program's commands through the bridge.
TEST_F(HubWindow, RealPageReachesTheCommands) {
  if (!fs::exists(fs::path(BRIVEL_SOURCE_DIR) / "web/dist/index.html")) GTEST_SKIP() << "the page is not built";
  bool reached = false;
  run_hub(environment(true), [&] {
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
      auto calls = lines(call_log_);
      auto called = [&](const char* name) { return std::find(calls.begin(), calls.end(), name) != calls.end(); };
      if (called("load_hub_session") && called("check_hub_update")) {
        reached = true;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    ::kill(last_pid_, SIGTERM);
  }, "brivel-hub-page");
  EXPECT_TRUE(reached) << "calls seen: " << ::testing::PrintToString(lines(call_log_));
}

TEST_F(HubWindow, LocalStorageSurvivesARestart) {
  std::optional<support::Json> first, second;
  HubRun one = run_hub(environment(true), [&] { first = server_.wait_report(&ReportServer::reports_, 0, 120s); });
  ASSERT_TRUE(first) << one.stderr_text;
  EXPECT_TRUE((*first)["stored"].is_null());
  HubRun two = run_hub(environment(true), [&] { second = server_.wait_report(&ReportServer::reports_, 1, 120s); });
  ASSERT_TRUE(second) << two.stderr_text;
  EXPECT_EQ((*second)["stored"], (*first)["marker"]);
  EXPECT_TRUE(fs::is_directory(data_dir_ / "webview")) << "the web view keeps its data in the data folder";
}

TEST_F(HubWindow, RestartRunsTheNewExecutableInTheSameProcessAfterTheLoopEnds) {
  const fs::path marker = temp_ / "restarted.txt";
  const fs::path next = test::write_file(temp_ / "next-hub", "#!/bin/sh\necho \"$$ $0 $#\" > '" + marker.string() + "'\nexit 7\n");
  fs::permissions(next, fs::perms::owner_all);
  std::optional<support::Json> report;
  HubRun run = run_hub(environment(true, {}, next.string()),
                       [&] { report = server_.wait_report(&ReportServer::reports_, 0, 120s); });
  ASSERT_TRUE(report) << run.stderr_text;
  EXPECT_EQ(run.status.code, 7) << "the process became the new executable; " << run.stderr_text;
  EXPECT_EQ(test::read_file(marker), std::to_string(last_pid_) + " " + next.string() + " 0\n");
}

TEST_F(HubWindow, TwoHubsRunSideBySide) {
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no session bus";
  auto env = environment(true);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  std::optional<support::Json> first, second;
  HubRun outer = run_hub(env, [&] {
    HubRun inner = run_hub(env, [&] {
      first = server_.wait_report(&ReportServer::reports_, 0, 120s);
      second = server_.wait_report(&ReportServer::reports_, 1, 120s);
    });
    EXPECT_EQ(inner.status.code, 0) << inner.stderr_text;
  });
  EXPECT_EQ(outer.status.code, 0) << outer.stderr_text;
  ASSERT_TRUE(first && second) << "both windows ran their page";
  EXPECT_FALSE(first->contains("failure"));
  EXPECT_FALSE(second->contains("failure"));
}

TEST_F(HubWindow, RealPageShowsTheSignedInMainView) {
  if (!fs::exists(fs::path(BRIVEL_SOURCE_DIR) / "web/dist/index.html")) GTEST_SKIP() << "the page is not built";
  const fs::path artifacts = fs::path(BRIVEL_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path screenshot = artifacts / "main-view-signed-in.png";
  fs::remove(screenshot);

  SignedInWorld world(temp_.path(), BRIVEL_DEV_CORE_API_PORT);
  ASSERT_EQ(world.failure(), "");
  ASSERT_FALSE(world.port_taken()) << "the development Core API could not take port " << world.port()
                                   << ", which the real page was built for; something else listens there";

  const fs::path trigger = temp_ / "snapshot-now";
  auto env = environment(true, screenshot.string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + world.bus_address());
  env.push_back("BRIVEL_TEST_SNAPSHOT_TRIGGER=" + trigger.string());
  bool signed_in = false;
  HubRun run = run_hub(env, [&] {
    signed_in = test::wait_until([&] { return world.signed_in(); }, 60s, 200ms);
    // The answers are drawn and the pictures decoded before the picture is taken.
    std::this_thread::sleep_for(4s);
    test::write_file(trigger, "now");
  }, "brivel-hub-page");
  EXPECT_TRUE(signed_in) << "the page did not reach the catalog with the stored token; hub stderr:\n" << run.stderr_text;
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;
  std::string png = test::read_file(screenshot);
  ASSERT_GT(png.size(), 24u) << "no picture of the window";
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// The pixels of a window as the X server shows it, and the user's pointer and keys through the XTEST extension.
class ScreenOfHub {
 public:
  explicit ScreenOfHub(pid_t pid) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    // A failed request (a window gone meanwhile) fails the capture, not the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count && !window_; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success && data && format == 32 && items == 1 &&
          *reinterpret_cast<const long*>(data) == pid) {
        // The process also owns unmapped helper windows; the shown one is viewable.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable) {
          window_ = children[i];
        }
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  ~ScreenOfHub() {
    if (display_) XCloseDisplay(display_);
  }
  bool found() const { return window_ != 0; }

  // RGB rows of the window's content; empty when it cannot be read.
  struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
  };
  Picture capture() {
    Picture out;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes)) return out;
    XImage* image = XGetImage(display_, window_, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = attributes.width;
    out.height = attributes.height;
    out.rgb.reserve(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        unsigned long pixel = XGetPixel(image, x, y);
        out.rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
        out.rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
        out.rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
      }
    }
    XDestroyImage(image);
    return out;
  }

  // A click at a point of the window, with the left button unless told otherwise.
  void click(int x, int y, unsigned int button = 1) {
    move(x, y);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }
  // A key pressed and released; it goes to the focused control of the window under the pointer.
  void press(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  // Asks the window to close, as a window manager's close button does.
  void close() {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &event);
    XSync(display_, False);
  }
  // Mouse-wheel steps down at a point of the window.
  void scroll_down(int x, int y, int steps) {
    move(x, y);
    for (int i = 0; i < steps; ++i) {
      XTestFakeButtonEvent(display_, 5, True, 0);
      XTestFakeButtonEvent(display_, 5, False, 0);
    }
    XSync(display_, False);
  }

 private:
  void move(int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, 0);
    XSync(display_, False);
  }

  Display* display_;
  Window window_ = 0;
};

// Where the picture shows `colour` (within a few steps in every channel): the bounding box and the pixel count.
struct ColourArea {
  int width = 0, height = 0;
  size_t pixels = 0;
};
ColourArea area_of(const ScreenOfHub::Picture& picture, const std::array<int, 3>& colour) {
  int left = picture.width, top = picture.height, right = -1, bottom = -1;
  ColourArea out;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
      bool near = true;
      for (size_t c = 0; c < 3; ++c) near = near && std::abs(p[c] - colour[c]) <= 6;
      if (!near) continue;
      ++out.pixels;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right >= 0) out.width = right - left + 1, out.height = bottom - top + 1;
  return out;
}

void save_png(const ScreenOfHub::Picture& picture, const fs::path& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                                               picture.height, picture.width * 3, nullptr, nullptr);
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// A PNG of one colour, as a user would drop into the background folder.
void write_plain_png(const fs::path& path, const std::array<int, 3>& colour) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 320, 180);
  gdk_pixbuf_fill(pixbuf, static_cast<guint32>(colour[0]) << 24 | colour[1] << 16 | colour[2] << 8 | 0xff);
  gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
}

// A PNG placed in the data folder's `backgrounds` becomes the community server's home background and shows in
// the settings page's preview, in the real hub with the real page.
TEST_F(HubWindow, RealPageShowsTheCustomBackgroundOnHomeAndInTheSettingsPreview) {
  if (!fs::exists(fs::path(BRIVEL_SOURCE_DIR) / "web/dist/index.html")) GTEST_SKIP() << "the page is not built";
  const fs::path artifacts = fs::path(BRIVEL_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path home_shot = artifacts / "custom-background-home.png";
  const fs::path settings_shot = artifacts / "custom-background-settings.png";
  fs::remove(home_shot);
  fs::remove(settings_shot);

  // Newer than the fixture's picture.png (which is no real PNG), so this one is the newest.
  const std::array<int, 3> green = {40, 200, 90};
  const fs::path dawn = data_dir_ / "backgrounds" / "dawn.png";
  write_plain_png(dawn, green);
  fs::last_write_time(dawn, fs::last_write_time(data_dir_ / "backgrounds" / "picture.png") + 1h);

  SignedInWorld world(temp_.path(), BRIVEL_DEV_CORE_API_PORT);
  ASSERT_EQ(world.failure(), "");
  ASSERT_FALSE(world.port_taken()) << "the development Core API could not take port " << world.port()
                                   << ", which the real page was built for; something else listens there";

  const fs::path trigger = temp_ / "snapshot-now";
  auto env = environment(true, settings_shot.string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + world.bus_address());
  env.push_back("BRIVEL_TEST_SNAPSHOT_TRIGGER=" + trigger.string());
  ColourArea on_home, on_settings;
  HubRun run = run_hub(env, [&] {
    test::wait_until([&] { return world.signed_in(); }, 60s, 200ms);
    std::this_thread::sleep_for(4s);
    ScreenOfHub screen(last_pid_);
    if (screen.found()) {
      auto home = screen.capture();
      on_home = area_of(home, green);
      save_png(home, home_shot);
      // The settings button sits left of the account menu at the right end of the header (1280 px wide window).
      screen.click(1114, 32);
      std::this_thread::sleep_for(2s);
      // The preview is the last panel of the page.
      screen.scroll_down(640, 500, 60);
      std::this_thread::sleep_for(2s);
      on_settings = area_of(screen.capture(), green);
    }
    test::write_file(trigger, "now");
  }, "brivel-hub-page");
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;
  // The hero spans the window's width (its lower part darkened); the preview is a 480 × 270 box with a border.
  EXPECT_EQ(on_home.width, 1280) << "the home page does not show the picture; hub stderr:\n" << run.stderr_text;
  EXPECT_GT(on_home.pixels, 100'000u);
  EXPECT_NEAR(on_settings.width, 478, 4) << "the settings preview does not show the picture";
  EXPECT_NEAR(on_settings.height, 268, 4);
  EXPECT_GT(on_settings.pixels, 120'000u);
  std::string png = test::read_file(settings_shot);
  ASSERT_GT(png.size(), 24u) << "no picture of the window";
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// True once a game log of the runtime root holds the stand-in game's start line.
bool game_log_says_running(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "logs", error)) {
    std::ifstream log(entry.path() / "minecraft.log");
    std::stringstream text;
    text << log.rdbuf();
    if (text.str().find("stand-in running\n") != std::string::npos) return true;
  }
  return false;
}

// The connected areas of `colour` (within a few steps in every channel), in reading order of their first pixel.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
};
std::vector<Box> areas_of(const ScreenOfHub::Picture& picture, const std::array<int, 3>& colour) {
  auto matches = [&](int x, int y) {
    const unsigned char* p = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(p[c] - colour[c]) > 6) return false;
    }
    return true;
  };
  std::vector<char> seen(static_cast<size_t>(picture.width) * picture.height, 0);
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return false;
    char& mark = seen[static_cast<size_t>(y) * picture.width + x];
    if (mark || !matches(x, y)) return false;
    mark = 1;
    return true;
  };
  std::vector<Box> areas;
  std::vector<std::pair<int, int>> stack;
  for (int y0 = 0; y0 < picture.height; ++y0) {
    for (int x0 = 0; x0 < picture.width; ++x0) {
      if (!visit(x0, y0)) continue;
      stack.assign(1, {x0, y0});
      int left = x0, right = x0, top = y0, bottom = y0;
      while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          if (visit(x + dx, y + dy)) stack.emplace_back(x + dx, y + dy);
        }
      }
      areas.push_back({left, top, right - left + 1, bottom - top + 1});
    }
  }
  return areas;
}

// The first area of `colour` in reading order that spans at least `width` × `height` px.
std::optional<Box> first_area_of(const ScreenOfHub::Picture& picture, const std::array<int, 3>& colour, int width,
                                 int height) {
  for (const Box& box : areas_of(picture, colour)) {
    if (box.width >= width && box.height >= height) return box;
  }
  return std::nullopt;
}

// The face of a primary button (#b49af4), and of a disabled one on a panel (at 55 % opacity).
constexpr std::array<int, 3> enabled_primary = {180, 154, 244};
constexpr std::array<int, 3> disabled_primary = {108, 94, 147};

// Captures the window until `found` finds what it looks for in the picture, or the time is up.
std::optional<Box> wait_for_area(ScreenOfHub& screen, std::chrono::seconds limit, ScreenOfHub::Picture& picture,
                                 const std::function<std::optional<Box>(const ScreenOfHub::Picture&)>& found) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(300ms)) {
    picture = screen.capture();
    if (picture.rgb.empty()) continue;
    if (auto box = found(picture)) return box;
  }
  return std::nullopt;
}

// From the home page of a running game to the settings page's stop button, which it presses once `before_stop`
// has run. Returns what it did not find on screen, or "".
std::string press_stop_in_settings(ScreenOfHub& screen, ScreenOfHub::Picture& picture,
                                   const std::function<void()>& before_stop) {
  screen.click(1114, 32);  // the settings button, as in the background test
  screen.scroll_down(640, 500, 3);
  // Below the memory field, the row of the runtime buttons, all disabled while the game runs.
  auto buttons = wait_for_area(screen, 30s, picture, [](const ScreenOfHub::Picture& p) {
    return first_area_of(p, disabled_primary, 100, 20);
  });
  if (!buttons) return "the game settings' disabled buttons";
  // The memory field's label focuses its input; from there the keyboard passes the disabled buttons to the
  // Diagnostics summary, opens it, and passes the disabled diagnostics buttons to the stop button.
  screen.click(buttons->left + 8, buttons->top - 45);
  for (KeySym key : {XK_Tab, XK_space, XK_Tab}) {
    std::this_thread::sleep_for(500ms);
    screen.press(key);
  }
  std::this_thread::sleep_for(500ms);
  before_stop();
  screen.press(XK_space);
  return "";
}

// Play on the community server's home page, in the real hub with the real page: the hub installs the managed
// Ostrale edition on the way and starts the stand-in game, which runs until the stop button of the settings
// page's diagnostics ends it.
TEST_F(HubWindow, RealPagePlaysTheStandInGameAndStopsIt) {
  if (!fs::exists(fs::path(BRIVEL_SOURCE_DIR) / "web/dist/index.html")) GTEST_SKIP() << "the page is not built";
  const fs::path artifacts = fs::path(BRIVEL_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path running_shot = artifacts / "play-running.png";
  const fs::path stopped_shot = artifacts / "play-stopped.png";
  const fs::path missing_shot = artifacts / "play-control-missing.png";
  for (const auto& shot : {running_shot, stopped_shot, missing_shot}) fs::remove(shot);

  SignedInWorld world(temp_.path(), BRIVEL_DEV_CORE_API_PORT);
  ASSERT_EQ(world.failure(), "");
  ASSERT_FALSE(world.port_taken()) << "the development Core API could not take port " << world.port()
                                   << ", which the real page was built for; something else listens there";
  GameWorld game(temp_.path());

  const fs::path trigger = temp_ / "snapshot-now";
  auto env = environment(true, stopped_shot.string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + world.bus_address());
  env.push_back("BRIVEL_TEST_SNAPSHOT_TRIGGER=" + trigger.string());
  for (const auto& setting : game.environment()) env.push_back(setting);
  const fs::path root = data_dir_ / "kormeda-runtime";
  std::string missing;
  std::optional<pid_t> game_pid;
  bool started = false, play_disabled = false, running_at_stop = false, ended = false;
  HubRun run = run_hub(env, [&] {
    // Whatever happens, the hub saves its picture and closes in the end.
    struct Close {
      const fs::path& trigger;
      ~Close() { std::ofstream(trigger) << "now"; }
    } close{trigger};
    ScreenOfHub::Picture picture;
    auto lost = [&](const std::string& what) {
      missing = what;
      if (!picture.rgb.empty()) save_png(picture, missing_shot);
    };
    if (!test::wait_until([&] { return world.signed_in(); }, 60s, 200ms)) return lost("the signed-in page");
    ScreenOfHub screen(last_pid_);
    if (!screen.found()) return lost("the hub's window");

    // Play is enabled once the release record and the runtime status have arrived; it is the one large button.
    auto enabled_play = [](const ScreenOfHub::Picture& p) { return first_area_of(p, enabled_primary, 250, 45); };
    auto play = wait_for_area(screen, 60s, picture, enabled_play);
    if (!play) return lost("an enabled Play button on the home page");
    screen.click(play->left + play->width / 2, play->top + play->height / 2);
    started = test::wait_until(
        [&] { return (game_pid = game.game_of(last_pid_)) && game_log_says_running(root); }, 90s, 200ms);
    // The page shows the session: the Play button is disabled while the game runs.
    play_disabled = wait_for_area(screen, 10s, picture, [&](const ScreenOfHub::Picture& p) {
                      return enabled_play(p) ? std::nullopt : std::optional<Box>(Box{});
                    }).has_value();
    if (!picture.rgb.empty()) save_png(picture, running_shot);
    if (!started) return;

    const std::string not_found =
        press_stop_in_settings(screen, picture, [&] { running_at_stop = game_pid == game.game_of(last_pid_); });
    if (!not_found.empty()) return lost(not_found);
    ended = test::wait_until([&] { return !game.game_of(last_pid_); }, 60s, 200ms);
    // The session block below the stop button shows the end when the picture is taken.
    screen.scroll_down(640, 500, 4);
    std::this_thread::sleep_for(2s);
  }, "brivel-hub-page");
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;
  ASSERT_EQ(missing, "") << "not found on screen (see " << missing_shot.filename() << "); hub stderr:\n"
                         << run.stderr_text;
  auto calls = lines(call_log_);
  std::erase_if(calls, [](const std::string& name) {
    return name == "runtime_session_status" || name == "runtime_install_progress";
  });
  ASSERT_TRUE(started) << "the stand-in game did not start (see " << running_shot.filename()
                       << "); page calls besides the polls: " << ::testing::PrintToString(calls) << "\nhub stderr:\n"
                       << run.stderr_text;

  // The page's Play went to the community server with the stored hub token, and the game joins its address.
  EXPECT_EQ(game.authorizations("/api/v1/player/minecraft"),
            (std::vector<std::string>(2, "Bearer " + world.hub_token())));
  EXPECT_TRUE(game.kept().argument_file.ends_with("\"--quickPlayMultiplayer\"\n\"play.kormeda.test:25565\"\n"))
      << game.kept().argument_file;

  EXPECT_TRUE(play_disabled) << "the Play button stayed enabled while the game ran (see " << running_shot.filename()
                             << ")";
  EXPECT_TRUE(running_at_stop) << "the game ended before the stop button was pressed";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "runtime_session_stop"), 1) << "the stop button was not pressed";
  EXPECT_TRUE(ended) << "the game did not end after the stop button (see " << stopped_shot.filename() << ")";
  EXPECT_TRUE(fs::exists(running_shot)) << "no picture of the running game";
}

// The development hub of `script`'s run: the process of build/dev/brivel-hub-page below it.
std::optional<pid_t> development_hub_below(pid_t script) {
  const std::string hub = (fs::path(BRIVEL_BINARY_DIR) / "brivel-hub-page").string();
  auto hubs = living_processes([&](const std::vector<std::string>& words) { return !words.empty() && words[0] == hub; });
  auto parents = living_processes([](const std::vector<std::string>&) { return true; });
  for (const auto& [pid, parent] : hubs) {
    for (pid_t up = parent; up > 1;) {
      if (up == script) return pid;
      auto above = std::find_if(parents.begin(), parents.end(), [&](const auto& p) { return p.first == up; });
      up = above == parents.end() ? 0 : above->second;
    }
  }
  return std::nullopt;
}

// Every entry below `folder`, its whole path with its time.
std::vector<std::string> stamped_entries_below(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    std::error_code unreadable;
    out.push_back(entry.path().string() + " " + std::to_string(entry.last_write_time(unreadable).time_since_epoch().count()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The development world as scripts/run starts it (scripts/dev-world with the development hub), used as a person
// does: sign in with "Keep me signed in", Play on the community server until the game runs, Stop, close the
// window; then the same start again finds the sign-in restored from the credential store and the development
// Core API's kept state, plays again and is ended with SIGTERM, which leaves no process of its own. The hub keeps
// its data in the folder the world names, never in the user's own.
TEST_F(HubWindow, DevelopmentWorldPlaysStopsAndKeepsTheSignInAcrossRestarts) {
  if (!fs::exists(fs::path(BRIVEL_SOURCE_DIR) / "web/dist/index.html")) GTEST_SKIP() << "the page is not built";
  const fs::path artifacts = fs::path(BRIVEL_BINARY_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  const fs::path missing_shot = artifacts / "dev-world-missing.png";
  const fs::path signin_shot = artifacts / "dev-world-sign-in.png";
  const fs::path running_shot = artifacts / "dev-world-running.png";
  const fs::path stopped_shot = artifacts / "dev-world-stopped.png";
  const fs::path restored_shot = artifacts / "dev-world-restored.png";
  for (const auto& shot : {missing_shot, signin_shot, running_shot, stopped_shot, restored_shot}) fs::remove(shot);

  KeyringSession keyring(temp_.path());
  ASSERT_EQ(keyring.failure(), "");
  const fs::path world = temp_ / "dev-world";
  const fs::path keep = world / "game-arguments";
  const fs::path dev_data = temp_ / "dev-data";
  const fs::path root = dev_data / "net.kormeda.hub" / "kormeda-runtime";
  const fs::path state = temp_ / "core-api-state.json";
  auto env = environment(true);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + keyring.bus_address());
  const std::vector<std::string> users_files = stamped_entries_below(data_home_);
  auto start = [&](bool fresh, const std::function<void(ScreenOfHub&, ScreenOfHub::Picture&)>& use) {
    std::vector<std::string> args = {"--build", BRIVEL_BINARY_DIR, "--state", state.string(),
                                     "--folder", world.string(), "--data", dev_data.string()};
    if (fresh) args.insert(args.begin(), "--fresh");
    args.push_back("--");
    args.push_back((fs::path(BRIVEL_BINARY_DIR) / "brivel-hub-page").string());
    return run_hub(env, [&] {
      std::optional<pid_t> hub;
      std::optional<ScreenOfHub> screen;
      test::wait_until([&] {
        if (!hub) hub = development_hub_below(last_pid_);
        if (hub) screen.emplace(*hub);
        return screen && screen->found();
      }, 90s, 200ms);
      ScreenOfHub::Picture picture;
      if (screen && screen->found()) use(*screen, picture);
      if (screen && screen->found()) screen->close();
    }, (fs::path(BRIVEL_SOURCE_DIR) / "scripts/dev-world").string(), args);
  };

  std::string missing;
  bool started = false, ended = false, restored = false;
  std::optional<pid_t> game_pid;
  auto lost = [&](const ScreenOfHub::Picture& picture, const std::string& what) {
    missing = what;
    if (!picture.rgb.empty()) save_png(picture, missing_shot);
  };
  // The sign-in button is the card's one white area; Play is the one large enabled primary button.
  auto sign_in_button = [](const ScreenOfHub::Picture& p) { return first_area_of(p, {255, 255, 255}, 250, 35); };
  auto enabled_play = [](const ScreenOfHub::Picture& p) { return first_area_of(p, enabled_primary, 250, 45); };

  HubRun first = start(true, [&](ScreenOfHub& screen, ScreenOfHub::Picture& picture) {
    auto sign_in = wait_for_area(screen, 60s, picture, sign_in_button);
    if (!sign_in) return lost(picture, "the sign-in card");
    save_png(picture, signin_shot);
    // "Keep me signed in" is ticked from the start.
    screen.click(sign_in->left + sign_in->width / 2, sign_in->top + sign_in->height / 2);
    auto play = wait_for_area(screen, 60s, picture, enabled_play);
    if (!play) return lost(picture, "an enabled Play button after the sign-in");
    screen.click(play->left + play->width / 2, play->top + play->height / 2);
    started = test::wait_until([&] {
      return (game_pid = game_started_by(development_hub_below(last_pid_).value_or(-1), keep)) &&
             game_log_says_running(root);
    }, 120s, 200ms);
    picture = screen.capture();
    save_png(picture, running_shot);
    if (!started) return lost(picture, "the running game");
    const std::string not_found = press_stop_in_settings(screen, picture, [] {});
    if (!not_found.empty()) return lost(picture, not_found);
    ended = test::wait_until([&] { return living_games(keep).empty(); }, 60s, 200ms);
    screen.scroll_down(640, 500, 4);
    std::this_thread::sleep_for(2s);
    save_png(screen.capture(), stopped_shot);
  });
  ASSERT_EQ(first.stderr_text.find("is taken"), std::string::npos) << first.stderr_text;
  ASSERT_EQ(missing, "") << "not found on screen (see " << missing_shot.filename() << "); output:\n" << first.stderr_text;
  EXPECT_EQ(first.status.code, 0) << first.stderr_text;
  ASSERT_TRUE(started) << first.stderr_text;
  EXPECT_TRUE(ended) << "the game did not end after the stop button (see " << stopped_shot.filename() << ")";
  EXPECT_TRUE(living_processes([&](const std::vector<std::string>& words) {
                return !words.empty() && words[0] == (fs::path(BRIVEL_BINARY_DIR) / "brivel-dev-world").string() &&
                       std::find(words.begin(), words.end(), world.string()) != words.end();
              }).empty())
      << "the development world outlived its run";

  bool played_again = false;
  std::optional<pid_t> second_hub;
  HubRun second = start(false, [&](ScreenOfHub& screen, ScreenOfHub::Picture& picture) {
    // Restored: the signed-in home page comes up with no press of the sign-in button.
    auto play = wait_for_area(screen, 60s, picture, enabled_play);
    restored = play.has_value();
    save_png(picture, restored_shot);
    if (!play) return;
    screen.click(play->left + play->width / 2, play->top + play->height / 2);
    played_again = test::wait_until([&] {
      second_hub = development_hub_below(last_pid_);
      return second_hub && game_started_by(*second_hub, keep).has_value();
    }, 120s, 200ms);
    ::kill(last_pid_, SIGTERM);
  });
  EXPECT_TRUE(restored) << "the sign-in was not restored after the restart (see " << restored_shot.filename()
                        << "); output:\n" << second.stderr_text;
  ASSERT_TRUE(played_again) << second.stderr_text;
  // Nothing of the run outlives SIGTERM: not the game, the hub, the world or the page's Core API.
  EXPECT_TRUE(test::wait_until([&] { return living_games(keep).empty(); }, 10s, 200ms)) << "the game outlived SIGTERM";
  EXPECT_TRUE(living_processes([&](const std::vector<std::string>& words) {
                return std::find(words.begin(), words.end(), world.string()) != words.end() ||
                       std::find(words.begin(), words.end(), state.string()) != words.end();
              }).empty())
      << "the world or the page's Core API outlived SIGTERM";
  const auto hubs = living_processes([](const std::vector<std::string>& words) {
    return !words.empty() && words[0].ends_with("brivel-hub-page");
  });
  EXPECT_FALSE(std::ranges::any_of(hubs, [&](const auto& hub) { return hub.first == *second_hub; }))
      << "the hub outlived SIGTERM";

  EXPECT_EQ(stamped_entries_below(data_home_), users_files) << "the development hub wrote into the user's data folder";
  EXPECT_TRUE(fs::is_directory(root)) << "the hub kept no game in the world's data folder " << dev_data;
}

// The colour that fills most of a picture: red, blue or neither (0).
char main_colour(const ScreenOfHub::Picture& picture) {
  const size_t half = picture.rgb.size() / 6;
  if (area_of(picture, {255, 0, 0}).pixels > half) return 'r';
  if (area_of(picture, {0, 0, 255}).pixels > half) return 'b';
  return 0;
}

// A stop that waits for a game ignoring the termination request must not freeze the window: the fixture page
// flips its colour every 100 ms, and the window shows the flips, and the status answers at once, while the stop
// runs its 3 s wait.
TEST_F(HubWindow, WindowRepaintsAndStatusAnswersWhileAStopWaitsForTheGame) {
  auto env = environment(true);
  env.push_back("BRIVEL_TEST_SCENARIO=session-stop");
  env.push_back("BRIVEL_TEST_GAME_STOP_WAIT_MS=3000");
  std::optional<support::Json> stopping, stopped;
  std::string colours;
  std::optional<pid_t> game;
  HubRun run = run_hub(env, [&] {
    stopping = server_.wait_report(&ReportServer::reports_, 0, 60s);
    if (stopping && (*stopping)["game"].value("ok", false)) game = (*stopping)["game"]["value"]["pid"].get<pid_t>();
    ScreenOfHub screen(last_pid_);
    for (auto end = std::chrono::steady_clock::now() + 2s; screen.found() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(50ms)) {
      auto picture = screen.capture();
      if (char colour = picture.rgb.empty() ? 0 : main_colour(picture); colour && !colours.ends_with(colour))
        colours += colour;
    }
    stopped = server_.wait_report(&ReportServer::reports_, 1, 30s);
    if (game) ::kill(*game, SIGKILL);  // the page closes the window once the slot shows the end
  });
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;
  ASSERT_TRUE(stopping) << "the page did not start the stop; hub stderr:\n" << run.stderr_text;
  ASSERT_TRUE(game) << support::compact(*stopping);
  EXPECT_GE(colours.size(), 6u) << "the window hardly changed while the stop waited: " << colours;

  ASSERT_TRUE(stopped) << "the stop did not end";
  const auto& stop = (*stopped)["stop"];
  EXPECT_FALSE(stop["ok"].get<bool>()) << support::compact(stop);
  EXPECT_EQ(stop.value("error", ""), "Hra dosud neskončila. Ukonči ji v Minecraftu.");
  EXPECT_GE(stop["ms"].get<double>(), 3000);
  const auto& statuses = (*stopped)["statuses"];
  EXPECT_GE(statuses.size(), 10u) << support::compact(statuses);
  for (const auto& status : statuses) {
    EXPECT_LT(status["ms"].get<double>(), 100) << support::compact(status);
    EXPECT_EQ(status["phase"], "running");
  }
}

// Every file under `folder`, by its path below it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Links like a ticket attachment's (a data: picture with the name it is saved under) save through the save
// dialog, which offers that name: a file of that name that exists is replaced only when the user says so, and
// refused, stays as it was byte for byte; a cancelled dialog writes nothing; nothing is written anywhere else.
TEST_F(HubWindow, DownloadsAskWhereToSaveAndReplaceNothingUnasked) {
  const fs::path chosen = temp_ / "chosen";
  const std::string old_bytes("other content\0\x01\xff", 16);
  test::write_file(chosen / "existing.png", old_bytes);
  const fs::path save_log = temp_ / "save.log";
  auto env = environment(true);
  env.push_back("BRIVEL_TEST_SCENARIO=downloads");
  env.push_back("BRIVEL_TEST_SAVE_FOLDER=" + chosen.string());
  env.push_back("BRIVEL_TEST_SAVE_LOG=" + save_log.string());
  HubRun run = run_hub(env);
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;

  // GTK looks for an existing file while the next download may already ask, so the questions come in any order.
  auto questions = lines(save_log);
  std::sort(questions.begin(), questions.end());
  EXPECT_EQ(questions, (std::vector<std::string>{"replace " + (chosen / "existing.png").string(), "suggested cancel.png",
                                                 "suggested existing.png", "suggested new.png"}))
      << run.stderr_text;
  EXPECT_EQ(test::read_file(chosen / "existing.png"), old_bytes) << "a file the user would not replace";
  bool saved = test::wait_until([&] { return fs::exists(chosen / "new.png"); }, 10s);
  ASSERT_TRUE(saved) << "the picture saved to a new name";
  EXPECT_EQ(test::read_file(chosen / "new.png"), "saved picture bytes");
  EXPECT_EQ(files_below(chosen), (std::vector<std::string>{"existing.png", "new.png"}));
  EXPECT_EQ(files_below(temp_ / "home"), std::vector<std::string>{}) << "nothing saved without asking";
}

// Right-clicked, a picture inside a link offers only the entries that save through the save dialog, and a text
// field its editing entries: no entry opens another window, follows the link or opens the inspector.
TEST_F(HubWindow, ContextMenuOffersNothingThatLeavesThePage) {
  const fs::path menu_log = temp_ / "menu.log";
  auto env = environment(true);
  env.push_back("BRIVEL_TEST_SCENARIO=context-menu");
  env.push_back("BRIVEL_TEST_MENU_LOG=" + menu_log.string());
  std::string trouble;
  HubRun run = run_hub(env, [&] {
    auto ready = [&] {
      auto calls = lines(call_log_);
      return std::find(calls.begin(), calls.end(), "test_menu_ready") != calls.end();
    };
    if (!test::wait_until(ready, 60s, 100ms)) {
      trouble = "the page did not get ready";
      ::kill(last_pid_, SIGTERM);
      return;
    }
    ScreenOfHub screen(last_pid_);
    if (!screen.found()) {
      trouble = "no window";
      ::kill(last_pid_, SIGTERM);
      return;
    }
    const auto picture = screen.capture();
    std::size_t menus = 0;
    for (int y : {picture.height / 4, picture.height * 3 / 4}) {
      screen.click(picture.width / 2, y, 3);
      ++menus;
      if (!test::wait_until([&] { return lines(menu_log).size() >= menus; }, 10s, 100ms)) {
        trouble = "no menu at y " + std::to_string(y);
        break;
      }
      std::this_thread::sleep_for(300ms);
      screen.press(XK_Escape);
      std::this_thread::sleep_for(300ms);
    }
    screen.close();
  }, "brivel-hub-fixture");
  ASSERT_EQ(trouble, "") << run.stderr_text;
  EXPECT_EQ(run.status.code, 0) << run.stderr_text;

  auto actions_of = [](const std::string& line) {
    std::vector<int> actions;
    std::istringstream in(line);
    for (int action = 0; in >> action;) actions.push_back(action);
    std::sort(actions.begin(), actions.end());
    return actions;
  };
  const auto menus = lines(menu_log);
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(actions_of(menus[0]), (std::vector<int>{WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                                                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK}))
      << "picture in a link: " << menus[0];
  const auto field = actions_of(menus[1]);
  for (int wanted : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
    EXPECT_NE(std::find(field.begin(), field.end(), wanted), field.end()) << "field: " << menus[1] << " lacks " << wanted;
  }
  for (const auto& menu : menus) {
    for (int away : {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                     WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
                     WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                     WEBKIT_CONTEXT_MENU_ACTION_GO_BACK}) {
      const auto actions = actions_of(menu);
      EXPECT_EQ(std::find(actions.begin(), actions.end(), away), actions.end()) << menu << " holds " << away;
    }
  }
}

TEST_F(HubWindow, WindowThatCannotBeCreatedStopsTheHub) {
  HubRun run = run_hub(environment(false));
  EXPECT_NE(run.status.code, 0);
  EXPECT_NE(run.status.code, 101) << "the loop was running";
  EXPECT_EQ(run.stderr_text.find("Failed to setup app: unknown path"), 0u) << run.stderr_text;
  EXPECT_TRUE(server_.reports_.empty());
}
}  // namespace
