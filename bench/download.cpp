// Fetches files from the loopback HTTPS server through the installer's download sequence, with one
// installer::download call per file, and with the curl command (one process, one reused connection, creating its
// folders as it goes), with sizes drawn from the real asset index "17", and prints the times and the ratios: the
// hub against curl with every file synced afterwards (one at a time, and as many at a time as the download
// sequence syncs), and the hub with its syncs turned into no-ops against plain curl.
//   bench_download [--files N] [--rounds R] [--uniform]   (default 2,000 files, one round per contender, so that
//   each goes first once; --uniform: 16 KiB to 256 KiB each)
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/parallel.hpp"
#include "support/process.hpp"
#include "world/https_server.hpp"
#include "world/temp_dir.hpp"

namespace {
std::atomic<bool> syncs_are_no_ops{false};
std::atomic<std::int64_t> nanoseconds_in_sync{0};
}

// Interposes the C library's fsync for this process, so that the hub's own code path runs unchanged with or
// without the cost of its syncs, and counts the time spent in them.
extern "C" int fsync(int fd) {
  if (syncs_are_no_ops.load()) return 0;
  const auto start = std::chrono::steady_clock::now();
  const int done = static_cast<int>(::syscall(SYS_fsync, fd));
  nanoseconds_in_sync += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  return done;
}

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct File {
  std::string relative;
  std::string url;
  std::string sha1;
  std::uint64_t size;
};

constexpr std::string_view host = "resources.download.minecraft.net";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Object sizes of the real asset index, in a fixed shuffled order.
std::vector<std::uint64_t> index_sizes(std::size_t count) {
  auto text = support::read_file(std::string(BRIVEL_VENDOR_DIR) + "/mojang-assets-17-e5cb391a.json");
  if (!text) {
    std::fprintf(stderr, "asset index: %s\n", text.error().c_str());
    std::exit(1);
  }
  auto index = support::parse_json(*text);
  std::vector<std::uint64_t> sizes;
  for (const auto& [name, object] : (*index)["objects"].items()) sizes.push_back(object["size"].get<std::uint64_t>());
  std::mt19937_64 random(17);
  std::shuffle(sizes.begin(), sizes.end(), random);
  sizes.resize(std::min(count, sizes.size()));
  return sizes;
}

std::vector<std::uint64_t> uniform_sizes(std::size_t count) {
  std::mt19937_64 random(20261225);
  std::uniform_int_distribution<std::uint64_t> size_of(16 * 1024, 256 * 1024);
  std::vector<std::uint64_t> sizes(count);
  for (auto& size : sizes) size = size_of(random);
  return sizes;
}

std::vector<File> publish(test::HttpsServer& server, const std::vector<std::uint64_t>& sizes) {
  std::mt19937_64 random(20261225);
  std::vector<File> files;
  for (std::uint64_t size : sizes) {
    std::string body(size, '\0');
    for (std::size_t at = 0; at < body.size(); at += 8) {
      const auto word = random();
      std::memcpy(body.data() + at, &word, std::min<std::size_t>(8, body.size() - at));
    }
    std::string sha1 = support::sha1_hex(body);
    std::string path = "/" + sha1.substr(0, 2) + "/" + sha1;
    files.push_back({"objects" + path, "https://" + std::string(host) + path, sha1, body.size()});
    server.route(std::string(host), path, test::Reply::ok(std::move(body)));
  }
  return files;
}

support::http::Client hub_client() {
  auto client = installer::client();
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().c_str());
    std::exit(1);
  }
  return std::move(*client);
}

void fail_on(const support::Status& done, const File& f) {
  if (done) return;
  std::fprintf(stderr, "download %s: %s\n", f.relative.c_str(), done.error().c_str());
  std::exit(1);
}

// The files fetched as the installer fetches a list of asset objects.
double hub_round(const std::vector<File>& files, const fs::path& base) {
  const auto client = hub_client();
  const auto start = Clock::now();
  installer::DownloadSequence in_turn(client, base);
  for (const auto& f : files) fail_on(in_turn.fetch({f.relative, f.url, f.sha1, f.size}), f);
  fail_on(in_turn.finish(), files.back());
  return seconds_since(start);
}

// The same files with one installer::download call each, every one synced and renamed before the next starts.
double single_calls_round(const std::vector<File>& files, const fs::path& base) {
  const auto client = hub_client();
  const auto start = Clock::now();
  for (const auto& f : files) {
    auto done = installer::download(client, base, f.relative, f.url, f.sha1, f.size);
    fail_on(done ? support::Status{} : support::fail(done.error()), f);
  }
  return seconds_since(start);
}

double curl_round(const std::vector<File>& files, const fs::path& out, const fs::path& ca, const test::HttpsServer& server) {
  const fs::path config_path = out.string() + "-curl.cfg";
  std::ofstream config(config_path);
  for (const auto& f : files) config << "url = \"" << f.url << "\"\noutput = \"" << (out / f.relative).string() << "\"\n";
  config.close();
  support::ChildInvocation child_invocation{
      .program = "/usr/bin/curl",
      .args = {"--silent", "--show-error", "--fail", "--create-dirs", "--config", config_path.string(), "--cacert",
               ca.string(), "--connect-to", std::string(host) + ":443:127.0.0.1:" + std::to_string(server.port())},
      .env = {"PATH=/usr/bin:/bin"},
  };
  const auto start = Clock::now();
  auto run = support::run_captured(child_invocation);
  const double seconds = seconds_since(start);
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "curl failed: %s\n", run ? run->err.c_str() : run.error().c_str());
    std::exit(1);
  }
  return seconds;
}

// Syncs each of curl's files afterwards, on `threads` threads.
double sync_round(const std::vector<File>& files, const fs::path& out, std::size_t threads) {
  const auto start = Clock::now();
  (void)support::parallel_for(files.size(), threads, [&](std::size_t i) {
    auto fd = support::open_file(out / files[i].relative, O_RDONLY);
    if (fd) ::fsync(fd->get());
    return support::Status{};
  });
  return seconds_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string each(const std::vector<double>& values) {
  std::string listed;
  for (double v : values) listed += (listed.empty() ? "" : " ") + std::to_string(v).substr(0, 5);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 2000;
  int rounds = 0;  // one per contender
  bool uniform = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      count = std::stoul(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--uniform") == 0) {
      uniform = true;
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--rounds R] [--uniform]\n", argv[0]);
      return 2;
    }
  }
  test::HttpsServer server;
  test::TestNetwork network(server);
  test::TempDir dir;
  const auto files = publish(server, uniform ? uniform_sizes(count) : index_sizes(count));
  const auto ca = test::write_file(dir / "ca.pem", test::test_ca_pem());
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;

  // A file system that has just freed many inodes (another build, an earlier run) makes new files slow to create
  // in some folders and not in others. One untimed round takes the first of that; then in each round the
  // contenders write into the same folders under names of their own, taking turns at going first.
  curl_round(files, dir / "warm-up", ca, server);
  std::vector<double> hub, hub_in_sync, single, unsynced, single_unsynced, curl, synced, synced_side_by_side;
  using Contender = std::function<void(const std::vector<File>&, const fs::path&)>;
  const std::vector<Contender> contenders = {
      [&](const std::vector<File>& named, const fs::path& out) {
        nanoseconds_in_sync = 0;
        hub.push_back(hub_round(named, out));
        hub_in_sync.push_back(static_cast<double>(nanoseconds_in_sync.load()) / 1e9);
      },
      [&](const std::vector<File>& named, const fs::path& out) { single.push_back(single_calls_round(named, out)); },
      [&](const std::vector<File>& named, const fs::path& out) {
        syncs_are_no_ops = true;
        unsynced.push_back(hub_round(named, out));
        syncs_are_no_ops = false;
      },
      [&](const std::vector<File>& named, const fs::path& out) {
        syncs_are_no_ops = true;
        single_unsynced.push_back(single_calls_round(named, out));
        syncs_are_no_ops = false;
      },
      [&](const std::vector<File>& named, const fs::path& out) {
        const double fetched = curl_round(named, out, ca, server);
        synced.push_back(fetched + sync_round(named, out, 1));
        curl.push_back(fetched);
      },
      // The same with as many syncs side by side as the download sequence runs.
      [&](const std::vector<File>& named, const fs::path& out) {
        const double fetched = curl_round(named, out, ca, server);
        synced_side_by_side.push_back(fetched + sync_round(named, out, installer::DownloadSequence::sync_threads));
      },
  };
  if (rounds == 0) rounds = static_cast<int>(contenders.size());
  std::vector<std::vector<File>> names_of(contenders.size(), files);
  for (std::size_t c = 0; c < contenders.size(); ++c)
    for (auto& f : names_of[c]) f.relative += "." + std::to_string(c);
  for (int r = 0; r < rounds; ++r) {
    const fs::path out = dir / ("round-" + std::to_string(r));
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      const std::size_t turn = (c + static_cast<std::size_t>(r)) % contenders.size();
      contenders[turn](names_of[turn], out);
    }
  }

  std::printf("%zu files, %.1f MiB (%s sizes), medians of %d rounds\n", files.size(),
              static_cast<double>(total) / (1024.0 * 1024.0), uniform ? "uniform" : "asset index", rounds);
  std::printf("hub, as the installer fetches a list:     %.3f s (%s)\n", median(hub), each(hub).c_str());
  std::printf("  time in fsync, summed over its threads: %.3f s\n", median(hub_in_sync));
  std::printf("curl command:                             %.3f s (%s)\n", median(curl), each(curl).c_str());
  std::printf("curl, then syncing each of its files:     %.3f s (%s)\n", median(synced), each(synced).c_str());
  std::printf("curl, then %zu syncs at a time:             %.3f s (%s)\n", installer::DownloadSequence::sync_threads,
              median(synced_side_by_side), each(synced_side_by_side).c_str());
  std::printf("hub, one download call at a time:         %.3f s (%s)\n", median(single), each(single).c_str());
  std::printf("hub, syncs skipped:                       %.3f s (%s)\n", median(unsynced), each(unsynced).c_str());
  std::printf("one call at a time, syncs skipped:        %.3f s (%s)\n", median(single_unsynced),
              each(single_unsynced).c_str());
  std::printf("ratio hub / (curl + sync):                %.2f\n", median(hub) / median(synced));
  std::printf("ratio hub / (curl + %zu syncs at a time):   %.2f\n", installer::DownloadSequence::sync_threads,
              median(hub) / median(synced_side_by_side));
  std::printf("ratio one call at a time / (curl + sync): %.2f\n", median(single) / median(synced));
  std::printf("ratio hub without syncs / curl:           %.2f\n", median(unsynced) / median(curl));
  std::printf("ratio one call at a time without syncs / curl: %.2f\n", median(single_unsynced) / median(curl));
  return 0;
}
