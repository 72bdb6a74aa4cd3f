// The hub at rest: starts the development Core API with its seed data, keeps a hub token for it in the session's
// keyring, starts a bare WebKitGTK window (bench_startup --bare), the same window asking what the signed-in hub
// asks at rest (--bare-traffic: WebKit's own cost of that traffic) and the hub (signed in by that token) in turn,
// waits until each has settled and prints the CPU share (from /proc/<pid>/stat over a window) and the PSS
// (smaps_rollup) summed over each one's processes (the hub or bare program and its WebKit web and network
// processes), with their ratios, and how often each Core API path and program command was asked meanwhile.
//   xvfb-run -a -s '-screen 0 1600x1200x24' dbus-run-session -- scripts/with-keyring \
//     build/dev/bench/bench_idle --hub build/dev/brivel-hub-page [--seconds 30] [--settle 10] \
//     [--pages home,catalog,chat,settings] [--walks 20 --rest-minutes 10] [--rest-minutes 60] [--shots DIR]
// --pages measures the hub on each page in turn (reached by clicks through XTEST); --walks opens every page of
// the main view that many times and then rests with the pollers running, printing the web process's PSS after
// the first walk, after the last and after the rest, where in the web process that PSS sits (by kind of mapping)
// and what the hub cost during the rest. brivel-hub-page (the hub with the window-test seams) also
// logs the program commands the page sent, which the plain brivel-hub does not.
// --rest-minutes without --walks leaves the hub on the home page beside the bare window with the same traffic and
// prints both web processes' PSS and anonymous memory every --sample-seconds (60), then each one's slope over the
// last half of the rest (least squares, MB per hour) and the change against minute 5 of the rest.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <httplib.h>

#include "support/json.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"
// After the hub's headers: Xlib defines macros such as Status.
#include "x_windows.hpp"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
using Clock = std::chrono::steady_clock;

struct Options {
  std::string hub;
  std::string bare;
  double seconds = 30;
  double settle = 10;
  std::vector<std::string> pages{"home"};
  int walks = 0;
  std::optional<double> rest_minutes;
  double sample_seconds = 60;
  std::string shots;
};

// ---- processes -----------------------------------------------------------------------------------------------

struct Stat {
  std::string name;
  pid_t parent = 0;
  long long ticks = 0;  // user + system
};

std::optional<Stat> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Stat stat;
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // After the name: state (3), ppid (4), ..., utime (14), stime (15).
  if (fields.size() < 13) return std::nullopt;
  stat.parent = std::stoi(fields[1]);
  stat.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
  return stat;
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (auto stat = read_stat(std::stoi(name))) parents[std::stoi(name)] = stat->parent;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

// A field of the process's smaps_rollup in KiB: "Pss", or "Pss_Anon" (the part no other process's libraries
// share, so it does not move with what else runs on the machine).
long rollup_kib(pid_t pid, const std::string& field = "Pss") {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  const std::string key = field + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return 0;
}

// What one program's processes cost, by process name.
struct Cost {
  std::map<std::string, double> cpu;  // share of one core
  std::map<std::string, long> pss;    // KiB
  double total_cpu() const {
    double sum = 0;
    for (const auto& [_, share] : cpu) sum += share;
    return sum;
  }
  long total_pss() const {
    long sum = 0;
    for (const auto& [_, kib] : pss) sum += kib;
    return sum;
  }
};

std::string short_name(const std::string& name) {
  if (name.rfind("WebKitWebProces", 0) == 0) return "web";
  if (name.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return name;
}

Cost measure(pid_t root, double seconds) {
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  std::map<pid_t, Stat> before;
  for (pid_t pid : process_tree(root))
    if (auto stat = read_stat(pid)) before[pid] = *stat;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  Cost cost;
  for (pid_t pid : process_tree(root)) {
    auto stat = read_stat(pid);
    if (!stat) continue;
    const std::string name = short_name(stat->name);
    const long long was = before.contains(pid) ? before[pid].ticks : 0;
    cost.cpu[name] += static_cast<double>(stat->ticks - was) / static_cast<double>(ticks_per_second) / elapsed;
    cost.pss[name] += rollup_kib(pid);
  }
  return cost;
}

// The web process's PSS in KiB by what holds it: malloc's main heap, malloc's thread arenas (anonymous mappings
// that start on the arena size, 64 MiB), executable anonymous memory (the JIT), other anonymous memory (JSC's heap,
// bmalloc, large malloc blocks), shared memory, and mapped files (libraries, whose PSS falls when another process
// maps the same ones).
using Kinds = std::map<std::string, long>;

struct Mapping {
  unsigned long start = 0, end = 0;
  std::string perms, name;
  long pss = 0;
};

// A mapping's first line starts with its address range ("7f12-7f34 rw-p ..."); its fields ("Pss: 4 kB") follow.
bool is_range(const std::string& token) {
  const auto dash = token.find('-');
  return dash != std::string::npos && dash > 0 &&
         std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == '-'; });
}

std::vector<Mapping> read_smaps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Mapping> maps;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (is_range(first)) {
      Mapping mapping;
      std::string offset, device, inode;
      fields >> mapping.perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, mapping.name);
      const auto dash = first.find('-');
      mapping.start = std::stoul(first.substr(0, dash), nullptr, 16);
      mapping.end = std::stoul(first.substr(dash + 1), nullptr, 16);
      maps.push_back(std::move(mapping));
    } else if (first == "Pss:" && !maps.empty()) {
      fields >> maps.back().pss;
    }
  }
  return maps;
}

std::string kind_of(const Mapping& mapping) {
  constexpr unsigned long arena_size = 64UL << 20;
  if (mapping.name == "[heap]") return "malloc heap";
  if (mapping.name.rfind("/memfd:", 0) == 0 || mapping.name.rfind("/dev/shm", 0) == 0) return "shared memory";
  if (!mapping.name.empty() && mapping.name[0] == '[') return "stacks and vdso";
  if (!mapping.name.empty()) return "files";
  if (mapping.perms.find('x') != std::string::npos) return "JIT code";
  if (mapping.start % arena_size == 0 && mapping.end - mapping.start <= arena_size) return "malloc arenas";
  return "other anonymous";
}

Kinds web_kinds(pid_t root) {
  Kinds kinds;
  for (pid_t pid : process_tree(root))
    if (auto stat = read_stat(pid); stat && short_name(stat->name) == "web")
      for (const auto& mapping : read_smaps(pid)) kinds[kind_of(mapping)] += mapping.pss;
  return kinds;
}

void print_kinds(const std::vector<std::pair<std::string, Kinds>>& columns) {
  std::printf("  %-16s", "web PSS (MB)");
  for (const auto& [label, _] : columns) std::printf(" %12s", label.c_str());
  std::printf("\n");
  std::set<std::string> kinds;
  for (const auto& [_, column] : columns)
    for (const auto& [kind, _] : column) kinds.insert(kind);
  for (const auto& kind : kinds) {
    std::printf("  %-16s", kind.c_str());
    for (const auto& [label, column] : columns)
      std::printf(" %12.1f", static_cast<double>(column.contains(kind) ? column.at(kind) : 0) / 1024);
    std::printf("\n");
  }
}

long web_kib(pid_t root, const std::string& field = "Pss") {
  long sum = 0;
  for (pid_t pid : process_tree(root))
    if (auto stat = read_stat(pid); stat && short_name(stat->name) == "web") sum += rollup_kib(pid, field);
  return sum;
}

void print_cost(const std::string& label, const Cost& cost) {
  std::printf("%-14s CPU %6.2f %% of a core, PSS %7.1f MB  (", label.c_str(), cost.total_cpu() * 100,
              static_cast<double>(cost.total_pss()) / 1024);
  bool first = true;
  for (const auto& [name, share] : cost.cpu) {
    std::printf("%s%s %.2f %% %.1f MB", first ? "" : ", ", name.c_str(), share * 100,
                static_cast<double>(cost.pss.at(name)) / 1024);
    first = false;
  }
  std::printf(")\n");
}

void print_ratios(const std::string& label, const Cost& cost, const Cost& against) {
  std::printf("  ratio %s: CPU ", label.c_str());
  if (against.total_cpu() > 0) std::printf("%.2f", cost.total_cpu() / against.total_cpu());
  else std::printf("n/a (it used no tick)");
  std::printf(", PSS %.2f\n", static_cast<double>(cost.total_pss()) / static_cast<double>(std::max(1L, against.total_pss())));
}

// ---- the window ----------------------------------------------------------------------------------------------


// Clicks and wheel turns at window coordinates, and pictures of the window.
class Pointer {
 public:
  Pointer(Display* display, Window window) : display_(display), window_(window) {}

  void move(int x, int y) {
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(50ms);
  }
  void press(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(50ms);
  }
  void click(int x, int y) {
    move(x, y);
    press(1);
    // Off every control, so that no hover state stays on while the page rests.
    move(1270, 500);
  }
  void wheel_down(int x, int y, int turns) {
    move(x, y);
    for (int i = 0; i < turns; ++i) press(5);
    move(1270, 500);
  }

  // The window as a binary PPM.
  bool save(const fs::path& path) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image->width << ' ' << image->height << "\n255\n";
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                             static_cast<char>(pixel & 0xff)};
        out.write(rgb, 3);
      }
    XDestroyImage(image);
    return true;
  }

 private:
  Display* display_;
  Window window_;
};

// Where the pages are reached in a 1280 x 900 window: the header's entries, the account menu's and the community
// bar's.
struct PageAt {
  const char* name;
  int x, y;
  const char* asks;       // a Core API path that only this page asks for, or empty
  bool in_menu = false;   // the account menu opens first
};
constexpr PageAt page_places[] = {
    {"home", 585, 32, ""},
    {"updates", 700, 32, ""},
    {"settings", 1114, 32, ""},
    {"profile", 1180, 131, "", true},
    {"tickets", 440, 86, "/api/v1/cases/tickets"},
    {"reports", 545, 86, "/api/v1/cases/reports"},
    {"recruitment", 665, 86, "/api/v1/workflow/recruitment"},
    {"chat", 800, 86, "/api/v1/communication?channel=public"},
};

const PageAt* page_at(const std::string& name) {
  for (const auto& page : page_places)
    if (name == page.name) return &page;
  return nullptr;
}

// ---- the development Core API and the keyring ----------------------------------------------------------------

class CoreApi {
 public:
  explicit CoreApi(const fs::path& folder) : client_("127.0.0.1", std::stoi(BRIVEL_DEV_CORE_API_PORT)) {
    const fs::path port_file = folder / "core-api.port";
    support::ChildInvocation invocation;
    invocation.program = "/usr/bin/node";
    invocation.args = {(fs::path(BRIVEL_SOURCE_DIR) / "web/tools/fake-core-api/server.mjs").string(), "--port",
                       BRIVEL_DEV_CORE_API_PORT, "--seed", "--port-file", port_file.string()};
    invocation.env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
    // The port is shared with people and other runs on this machine: a start that finds it taken is tried again.
    for (const auto deadline = Clock::now() + 90s; Clock::now() < deadline && !child_;) {
      auto child = support::Child::spawn(invocation);
      if (!child) return;
      child_.emplace(std::move(*child));
      const bool listening = test::wait_until([&] {
        auto ended = child_->try_wait();
        return fs::exists(port_file) || !ended || *ended;
      }, 20s, 100ms) && fs::exists(port_file);
      if (!listening) {
        stop();
        std::this_thread::sleep_for(1s);
      }
    }
  }
  ~CoreApi() { stop(); }

  bool running() const { return child_.has_value(); }
  static std::string origin() { return std::string("http://127.0.0.1:") + BRIVEL_DEV_CORE_API_PORT; }

  std::string issue_token() {
    auto issued = client_.Post("/__control/issue", "{}", "application/json");
    auto token = support::parse_json(issued && issued->status == 200 ? issued->body : std::string());
    return token ? (*token)["token"].get<std::string>() : std::string();
  }

  // Every request so far: method and path, and its time in milliseconds since the epoch.
  std::vector<std::pair<std::string, double>> log() {
    std::vector<std::pair<std::string, double>> out;
    auto answer = client_.Get("/__control/log");
    auto parsed = support::parse_json(answer && answer->status == 200 ? answer->body : std::string());
    if (!parsed) return out;
    for (const auto& request : (*parsed)["requests"]) {
      out.emplace_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>(),
                       request["at"].get<double>());
    }
    return out;
  }

  bool asked(const std::string& path) {
    for (const auto& [request, _] : log())
      if (request == "GET " + path) return true;
    return false;
  }

 private:
  void stop() {
    if (!child_) return;
    (void)child_->kill(SIGTERM);
    (void)child_->wait();
    child_.reset();
  }
  httplib::Client client_;
  std::optional<support::Child> child_;
};

bool store_token(const std::string& token) {
  support::ChildInvocation invocation;
  invocation.program = "/usr/bin/secret-tool";
  invocation.args = {"store", "--label=Brivel Hub", "service", "net.kormeda.hub.release.session", "account",
                     std::string("http://127.0.0.1:") + BRIVEL_DEV_CORE_API_PORT};
  invocation.env = support::current_environment();
  invocation.stdin_mode = support::Stdio::pipe;
  auto ran = support::run_captured(invocation, token, 20s);
  return ran && ran->status.success();
}

// ---- what was asked during a window --------------------------------------------------------------------------

void print_requests(const std::vector<std::pair<std::string, double>>& log, double from_ms, double to_ms) {
  std::map<std::string, std::vector<double>> times;
  for (const auto& [request, at] : log)
    if (at >= from_ms && at <= to_ms) times[request].push_back(at);
  for (const auto& [request, at] : times) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    std::printf("    %-44s %4zu times, median gap %6.0f ms\n", request.c_str(), at.size(),
                gaps.empty() ? 0.0 : gaps[gaps.size() / 2]);
  }
}

void print_commands(const fs::path& call_log, std::size_t from_line, double seconds) {
  std::ifstream in(call_log);
  std::map<std::string, int> counts;
  std::size_t line_number = 0;
  for (std::string line; std::getline(in, line); ++line_number)
    if (line_number >= from_line) ++counts[line];
  for (const auto& [name, count] : counts)
    std::printf("    command %-36s %4d times, every %6.0f ms\n", name.c_str(), count, seconds * 1000 / count);
}

std::size_t line_count(const fs::path& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

double epoch_ms() {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// ---- runs ----------------------------------------------------------------------------------------------------

class Program {
 public:
  Program(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    auto child = support::Child::spawn({.program = program, .args = std::move(args), .env = std::move(env)});
    if (!child) {
      std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), child.error().c_str());
      std::exit(1);
    }
    child_.emplace(std::move(*child));
  }
  ~Program() {
    (void)child_->kill(SIGTERM);
    (void)child_->wait();
  }
  pid_t pid() const { return child_->pid(); }

 private:
  std::optional<support::Child> child_;
};

std::optional<Pointer> window_of(Display* display, pid_t pid) {
  std::optional<Window> window;
  test::wait_until([&] { return (window = bench::mapped_window_of(display, pid)).has_value(); }, 30s, 100ms);
  if (!window) return std::nullopt;
  return Pointer(display, *window);
}

bool open_page(Pointer& pointer, CoreApi& api, const std::string& name) {
  if (name == "catalog") {
    if (!open_page(pointer, api, "home")) return false;
    pointer.wheel_down(640, 600, 6);
    return true;
  }
  const PageAt* page = page_at(name);
  if (page == nullptr) return false;
  if (page->in_menu) pointer.click(1200, 32);
  pointer.click(page->x, page->y);
  if (*page->asks == 0) return true;
  return test::wait_until([&] { return api.asked(page->asks); }, 10s, 200ms);
}

// Starts a program, lets its window settle and measures it at rest.
Cost measure_program(Display* display, const Options& options, const support::ChildInvocation& invocation,
                     const std::string& label) {
  Program program(invocation.program, invocation.args, invocation.env);
  if (!window_of(display, program.pid())) {
    std::fprintf(stderr, "the %s window did not appear\n", label.c_str());
    std::exit(1);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(options.settle));
  const Cost cost = measure(program.pid(), options.seconds);
  print_cost(label, cost);
  return cost;
}

// ---- the rest ------------------------------------------------------------------------------------------------

// One web process's memory at a time into the rest, in KiB.
struct Sample {
  double minutes;
  long pss, anon;
};

Sample sample_web(pid_t root, double minutes) { return {minutes, web_kib(root), web_kib(root, "Pss_Anon")}; }

// The least-squares slope of `field` over the samples from `from_minutes` on, in MB per hour.
std::optional<double> slope_mb_per_hour(const std::vector<Sample>& samples, double from_minutes, long Sample::*field) {
  std::vector<std::pair<double, double>> points;
  for (const auto& sample : samples)
    if (sample.minutes >= from_minutes) points.emplace_back(sample.minutes / 60, static_cast<double>(sample.*field) / 1024);
  if (points.size() < 2) return std::nullopt;
  double mean_x = 0, mean_y = 0;
  for (const auto& [x, y] : points) mean_x += x, mean_y += y;
  mean_x /= static_cast<double>(points.size());
  mean_y /= static_cast<double>(points.size());
  double covariance = 0, variance = 0;
  for (const auto& [x, y] : points) covariance += (x - mean_x) * (y - mean_y), variance += (x - mean_x) * (x - mean_x);
  if (variance <= 0) return std::nullopt;
  return covariance / variance;
}

void print_slopes(const std::string& label, const std::vector<Sample>& samples, double rest_minutes) {
  const auto pss = slope_mb_per_hour(samples, rest_minutes / 2, &Sample::pss);
  const auto anon = slope_mb_per_hour(samples, rest_minutes / 2, &Sample::anon);
  if (!pss || !anon) return (void)std::printf("  %-16s slope over the last half: too few samples\n", label.c_str());
  std::printf("  %-16s slope over the last half: PSS %+7.1f MB/h, anonymous %+7.1f MB/h", label.c_str(), *pss, *anon);
  // The first sample from minute 5 on (or from the middle of a shorter rest) against the last.
  const double mark = std::min(5.0, rest_minutes / 2);
  const auto from = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.minutes >= mark; });
  if (from != samples.end() && from->pss > 0)
    std::printf("; PSS at %.1f min %+.1f %% against %.1f min",
                samples.back().minutes, (static_cast<double>(samples.back().pss) / static_cast<double>(from->pss) - 1) * 100,
                from->minutes);
  std::printf("\n");
}

// The hub on the home page and the bare window with the same traffic, side by side for the whole rest.
int rest(const Options& options, Display* display, Pointer& pointer, CoreApi& api, pid_t hub,
         const support::ChildInvocation& traffic) {
  if (!open_page(pointer, api, "home")) return std::fprintf(stderr, "could not open the home page\n"), 1;
  Program bare(traffic.program, traffic.args, traffic.env);
  if (!window_of(display, bare.pid())) return std::fprintf(stderr, "the bare + traffic window did not appear\n"), 1;
  const double minutes = *options.rest_minutes;
  std::printf("rest on the home page for %.1f min, sampled every %.0f s (web process, MB)\n", minutes,
              options.sample_seconds);
  std::printf("  %7s  %9s %9s  %9s %9s\n", "min", "hub PSS", "anon", "bare+traf", "anon");
  std::vector<Sample> hub_samples, bare_samples;
  const auto start = Clock::now();
  for (int n = 1; n * options.sample_seconds <= minutes * 60 + 0.5; ++n) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(n * options.sample_seconds)));
    const double at = std::chrono::duration<double>(Clock::now() - start).count() / 60;
    hub_samples.push_back(sample_web(hub, at));
    bare_samples.push_back(sample_web(bare.pid(), at));
    const Sample &h = hub_samples.back(), &b = bare_samples.back();
    std::printf("  %7.2f  %9.1f %9.1f  %9.1f %9.1f\n", at, static_cast<double>(h.pss) / 1024,
                static_cast<double>(h.anon) / 1024, static_cast<double>(b.pss) / 1024, static_cast<double>(b.anon) / 1024);
  }
  print_slopes("hub", hub_samples, minutes);
  print_slopes("bare + traffic", bare_samples, minutes);
  return 0;
}

int run(const Options& options, Display* display) {
  test::TempDir folder;
  CoreApi api(folder.path());
  if (!api.running()) {
    std::fprintf(stderr, "the development Core API did not start on port %s\n", BRIVEL_DEV_CORE_API_PORT);
    return 1;
  }
  const std::string token = api.issue_token();
  if (token.empty() || !store_token(token)) {
    std::fprintf(stderr, "no hub token in the keyring (run inside dbus-run-session -- scripts/with-keyring)\n");
    return 1;
  }
  const fs::path call_log = folder / "calls.log";
  auto env = support::with_env(support::current_environment(), "XDG_DATA_HOME", (folder / "data").string());
  env = support::with_env(env, "BRIVEL_TEST_CALL_LOG", call_log.string());

  std::printf("idle after %.0f s settling, measured over %.0f s\n", options.settle, options.seconds);
  const Cost bare_cost = measure_program(display, options, {options.bare, {"--bare"}, env}, "bare");
  const support::ChildInvocation traffic{options.bare, {"--bare-traffic", api.origin(), token}, env};
  const Cost traffic_cost = measure_program(display, options, traffic, "bare + traffic");
  print_ratios("bare + traffic / bare", traffic_cost, bare_cost);

  Program hub(options.hub, {}, env);
  auto pointer = window_of(display, hub.pid());
  if (!pointer) return std::fprintf(stderr, "the hub's window did not appear\n"), 1;
  if (!test::wait_until([&] { return api.asked("/api/v1/brivel/servers") && api.asked("/api/v1/player/me"); }, 60s,
                        200ms))
    return std::fprintf(stderr, "the hub did not sign in\n"), 1;

  for (const auto& page : options.pages) {
    if (!open_page(*pointer, api, page)) return std::fprintf(stderr, "could not open the page %s\n", page.c_str()), 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(options.settle));
    if (!options.shots.empty()) pointer->save(fs::path(options.shots) / ("hub-" + page + ".ppm"));
    const double from = epoch_ms();
    const std::size_t calls_before = line_count(call_log);
    const Cost cost = measure(hub.pid(), options.seconds);
    print_cost("hub " + page, cost);
    print_ratios("hub / bare", cost, bare_cost);
    print_ratios("hub / bare + traffic", cost, traffic_cost);
    print_requests(api.log(), from, epoch_ms());
    if (fs::exists(call_log)) print_commands(call_log, calls_before, options.seconds);
  }

  if (options.walks == 0 && options.rest_minutes) return rest(options, display, *pointer, api, hub.pid(), traffic);
  if (options.walks > 0) {
    const double rest_minutes = options.rest_minutes.value_or(10);
    long first = 0;
    Kinds first_kinds;
    for (int walk = 1; walk <= options.walks; ++walk) {
      for (const auto& page : page_places)
        if (!open_page(*pointer, api, page.name))
          return std::fprintf(stderr, "could not open the page %s\n", page.name), 1;
      (void)open_page(*pointer, api, "home");
      std::this_thread::sleep_for(2s);
      const long now = web_kib(hub.pid());
      if (walk == 1) {
        first = now;
        first_kinds = web_kinds(hub.pid());
      }
      std::printf("  walk %2d: web process PSS %.1f MB, anonymous %.1f MB\n", walk, static_cast<double>(now) / 1024,
                  static_cast<double>(web_kib(hub.pid(), "Pss_Anon")) / 1024);
    }
    const long walked = web_kib(hub.pid());
    const Kinds walked_kinds = web_kinds(hub.pid());
    const Cost rested_cost = measure(hub.pid(), rest_minutes * 60);
    const long rested = web_kib(hub.pid());
    print_kinds({{"first walk", first_kinds}, {"last walk", walked_kinds}, {"rested", web_kinds(hub.pid())}});
    print_cost("hub at rest", rested_cost);
    std::printf("  rested: web process anonymous %.1f MB\n", static_cast<double>(web_kib(hub.pid(), "Pss_Anon")) / 1024);
    std::printf("web process PSS: after the first walk %.1f MB, after %d walks %.1f MB, after %.0f min rest %.1f MB"
                " (%+.1f %% against the first walk)\n",
                static_cast<double>(first) / 1024, options.walks, static_cast<double>(walked) / 1024,
                rest_minutes, static_cast<double>(rested) / 1024,
                (static_cast<double>(rested) / static_cast<double>(std::max(1L, first)) - 1) * 100);
  }
  return 0;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s --hub PATH [--bare PATH] [--seconds N] [--settle N] [--pages a,b] [--walks N]"
               " [--rest-minutes N] [--sample-seconds N] [--shots DIR]\n",
               self);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  options.bare = (fs::read_symlink("/proc/self/exe").parent_path() / "bench_startup").string();
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage(argv[0]);
    const std::string value = argv[++i];
    if (flag == "--hub") options.hub = value;
    else if (flag == "--bare") options.bare = value;
    else if (flag == "--seconds") options.seconds = std::stod(value);
    else if (flag == "--settle") options.settle = std::stod(value);
    else if (flag == "--pages") options.pages = split(value);
    else if (flag == "--walks") options.walks = std::stoi(value);
    else if (flag == "--rest-minutes") options.rest_minutes = std::stod(value);
    else if (flag == "--sample-seconds") options.sample_seconds = std::stod(value);
    else if (flag == "--shots") options.shots = value;
    else return usage(argv[0]);
  }
  if (options.hub.empty() || options.sample_seconds <= 0) return usage(argv[0]);
  for (const auto& page : options.pages)
    if (page != "catalog" && page_at(page) == nullptr) return usage(argv[0]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display (run under xvfb-run)\n");
    return 1;
  }
  XSetErrorHandler(bench::ignore_x_errors);
  const int status = run(options, display);
  XCloseDisplay(display);
  return status;
}
