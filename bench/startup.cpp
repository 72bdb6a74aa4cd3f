// Start-up to the first painted sign-in card: starts the hub and a bare WebKitGTK window (this program with
// --bare, a one-line page from a custom scheme; --bare-traffic ORIGIN TOKEN adds the signed-in hub's traffic at
// rest, for bench_idle) in turn, grabs each one's window every few milliseconds and notes
// when it was first mapped, when the card was first painted (enough pixels of the card's colour #211a30, which
// the bare page paints too) and how many grabs showed a light window (most of it brighter than #c0c0c0).
//   xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- scripts/with-keyring \
//     build/dev/bench/bench_startup --hub build/dev/brivel-hub [--runs N]
// The hub keeps one data folder over all runs (warm starts after the first, uncounted, pair of runs).

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "world/temp_dir.hpp"
// After the hub's headers: Xlib defines macros such as Status.
#include "x_windows.hpp"
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {
using Clock = std::chrono::steady_clock;

constexpr unsigned long card_colour = 0x211a30;
constexpr long card_pixels = 20'000;  // the card is 360 px wide and a few hundred high
constexpr int grab_interval_ms = 8;
constexpr double run_limit_s = 20;

// ---- the bare window ---------------------------------------------------------------------------------------

constexpr const char* bare_page =
    "<!doctype html><html><body style=\"margin:0;background:#100e18;color:#eee;font-family:system-ui\">"
    "<p style=\"margin:40px auto;width:360px;padding:32px;background:#211a30\">Brivel</p></body></html>";

// What the signed-in hub does at rest, for the bare window to do the same: the Core API paths with their
// intervals, the calls to the shell on a call channel like the hub's (the session poll, and the background
// folder scan's mkdir and listing) and the catalog's 1 s clock. Its cost is what WebKit itself spends on that
// traffic, with no page behind it.
struct Poll {
  const char* what;
  int every_ms;
};
constexpr Poll core_api_polls[] = {
    {"/api/v1/communication?summary=1", 2000}, {"/api/v1/player/me", 5000},     {"/api/v1/news", 5000},
    {"/api/v1/game/server", 10000},            {"/api/v1/brivel/servers", 15000}, {"/api/v1/game/release", 15000},
    {"/api/v1/auth/me", 30000},
};
constexpr Poll shell_polls[] = {{"runtime_session_status", 500}, {"plugin:fs|mkdir", 4000}, {"plugin:fs|read_dir", 4000}};
constexpr int clock_tick_ms = 1000;
constexpr const char* idle_session =
    R"({"revision":1,"phase":"idle","pid":null,"startedAtMs":null,"endedAtMs":null,"durationMs":0,"exitCode":null,)"
    R"("ramMb":null,"logPath":null,"output":"","error":null,"game":false})";

std::string every(const Poll& poll, const std::string& run) {
  return "setInterval(() => " + run + "('" + poll.what + "'), " + std::to_string(poll.every_ms) + ");\n";
}

std::string traffic_page(const std::string& origin, const std::string& token) {
  std::string script = "const ask = { headers: { Authorization: 'Bearer " + token + "' } };\n"
                       "function get(path) { fetch('" + origin + "' + path, ask).then((r) => r.json()).then("
                       "(answer) => { window.held = answer; }, () => {}); }\n"
                       "const channel = window.webkit.messageHandlers.brivel;\n"
                       "function call(name) { channel.postMessage([name, '{}']).then("
                       "(answer) => { window.answer = JSON.parse(answer); }); }\n"
                       "setInterval(() => { window.now = Date.now(); }, " + std::to_string(clock_tick_ms) + ");\n";
  for (const Poll& poll : core_api_polls) script += every(poll, "get");
  for (const Poll& poll : shell_polls) script += every(poll, "call");
  std::string page = bare_page;
  page.insert(page.rfind("</body>"), "<script>" + script + "</script>");
  return page;
}

void serve_bare(WebKitURISchemeRequest* request, gpointer data) {
  const auto* page = static_cast<const std::string*>(data);
  GInputStream* stream = g_memory_input_stream_new_from_data(page->data(), static_cast<gssize>(page->size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()), "text/html");
  g_object_unref(stream);
}

gboolean answer_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* name = jsc_value_object_get_property_at_index(message, 0);
  char* text = jsc_value_to_string(name);
  const bool session = std::strcmp(text, "runtime_session_status") == 0;
  g_free(text);
  g_object_unref(name);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), session ? idle_session : "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// The page under the hub's own scheme, so that the development Core API takes its origin.
int run_bare(const std::string& page) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "brivel", serve_bare, const_cast<std::string*>(&page), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "brivel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brivel");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "brivel", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::brivel", G_CALLBACK(answer_call), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "brivel://localhost/");
  gtk_main();
  return 0;
}

// ---- grabbing ----------------------------------------------------------------------------------------------


struct Grab {
  long card = 0;   // pixels of the card's colour
  long light = 0;  // pixels brighter than #c0c0c0
  long all = 0;
};

std::optional<Grab> grab(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Grab counted;
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<long>(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = (direct ? row[x] : XGetPixel(image, x, y)) & 0xffffff;
      const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
      if (pixel == card_colour) ++counted.card;
      if (r > 0xc0 && g > 0xc0 && b > 0xc0) ++counted.light;
    }
  }
  counted.all = static_cast<long>(image->width) * image->height;
  XDestroyImage(image);
  return counted;
}

struct Run {
  double mapped = -1;  // seconds from the start of the process
  double card = -1;
  int light_grabs = 0;
  int grabs = 0;
};

Run time_one(Display* display, const support::ChildInvocation& invocation) {
  Run run;
  auto child = support::Child::spawn(invocation);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", invocation.program.c_str(), child.error().c_str());
    std::exit(1);
  }
  const auto start = Clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::optional<Window> window;
  while (seconds() < run_limit_s) {
    if (auto ended = child->try_wait(); ended && *ended) break;
    if (!window) window = bench::mapped_window_of(display, child->pid());
    if (window) {
      if (auto shot = grab(display, *window)) {
        ++run.grabs;
        if (run.mapped < 0) run.mapped = seconds();
        if (shot->light * 10 > shot->all) ++run.light_grabs;
        if (shot->card >= card_pixels) {
          run.card = seconds();
          break;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(grab_interval_ms));
  }
  (void)child->kill(SIGTERM);
  (void)child->wait();
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void report(const char* name, const std::vector<Run>& runs) {
  std::vector<double> card, mapped;
  int light = 0;
  for (const auto& r : runs) {
    if (r.card >= 0) card.push_back(r.card);
    mapped.push_back(r.mapped);
    light += r.light_grabs;
  }
  std::sort(card.begin(), card.end());
  std::printf("%-6s card painted: min %.3f s, median %.3f s, max %.3f s (%zu of %zu runs); window mapped: median %.3f s;"
              " light grabs: %d\n",
              name, card.empty() ? -1 : card.front(), median(card), card.empty() ? -1 : card.back(), card.size(),
              runs.size(), median(mapped), light);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--bare") == 0) return run_bare(bare_page);
  if (argc == 4 && std::strcmp(argv[1], "--bare-traffic") == 0) return run_bare(traffic_page(argv[2], argv[3]));
  std::string hub;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hub") == 0 && i + 1 < argc) {
      hub = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s --hub PATH [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (hub.empty()) {
    std::fprintf(stderr, "usage: %s --hub PATH [--runs N]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display (run under xvfb-run)\n");
    return 1;
  }
  XSetErrorHandler(bench::ignore_x_errors);
  test::TempDir data;
  auto env = support::with_env(support::current_environment(), "XDG_DATA_HOME", data.path().string());
  const support::ChildInvocation hub_invocation{.program = hub, .env = env};
  const support::ChildInvocation bare{.program = std::filesystem::read_symlink("/proc/self/exe"), .args = {"--bare"}, .env = env};

  std::vector<Run> hub_runs, bare_runs;
  std::vector<double> ratios;
  for (int i = 0; i <= runs; ++i) {
    Run h = time_one(display, hub_invocation);
    Run b = time_one(display, bare);
    if (i == 0) continue;  // warm-up: the data folders and the page cache
    hub_runs.push_back(h);
    bare_runs.push_back(b);
    if (h.card >= 0 && b.card > 0) ratios.push_back(h.card / b.card);
  }
  report("hub", hub_runs);
  report("bare", bare_runs);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty())
    std::printf("ratio hub / bare, pair by pair: min %.2f, median %.2f, max %.2f\n", ratios.front(), median(ratios),
                ratios.back());
  XCloseDisplay(display);
  return 0;
}
