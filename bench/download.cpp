// Fetches 2,000 files of 16 KiB to 256 KiB from the loopback HTTPS server, first through installer::download and
// then with the curl command (one process, one reused connection), and prints both times and their ratio.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "installer/download.hpp"
#include "installer/net.hpp"
#include "support/digest.hpp"
#include "world/https_server.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct File {
  std::string relative;
  std::string url;
  std::string sha1;
  std::uint64_t size;
};

constexpr std::string_view host = "resources.download.minecraft.net";

std::vector<File> publish(test::HttpsServer& server, std::size_t count) {
  std::mt19937_64 random(20261225);
  std::uniform_int_distribution<std::size_t> size_of(16 * 1024, 256 * 1024);
  std::vector<File> files;
  for (std::size_t i = 0; i < count; ++i) {
    std::string body(size_of(random), '\0');
    for (std::size_t at = 0; at < body.size(); at += 8) {
      auto word = random();
      for (std::size_t b = 0; b < 8 && at + b < body.size(); ++b) body[at + b] = static_cast<char>(word >> (8 * b));
    }
    std::string sha1 = support::sha1_hex(body);
    std::string path = "/" + sha1.substr(0, 2) + "/" + sha1;
    files.push_back({"objects" + path, "https://" + std::string(host) + path, sha1, body.size()});
    server.route(std::string(host), path, test::Reply::ok(std::move(body)));
  }
  return files;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  test::HttpsServer server;
  test::TestNetwork network(server);
  test::TempDir dir;
  auto files = publish(server, 2000);
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;

  auto client = installer::client();
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().c_str());
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  for (const auto& f : files) {
    auto done = installer::download(*client, dir / "hub", f.relative, f.url, f.sha1, f.size);
    if (!done) {
      std::fprintf(stderr, "download %s: %s\n", f.relative.c_str(), done.error().c_str());
      return 1;
    }
  }
  double hub = seconds_since(start);

  auto ca = test::write_file(dir / "ca.pem", test::test_ca_pem());
  std::ofstream config(dir / "curl.cfg");
  for (const auto& f : files) {
    fs::create_directories((dir / "curl" / f.relative).parent_path());
    config << "url = \"" << f.url << "\"\noutput = \"" << (dir / "curl" / f.relative).string() << "\"\n";
  }
  config.close();
  support::SpawnSpec child_spec{
      .program = "/usr/bin/curl",
      .args = {"--silent", "--show-error", "--fail", "--config", (dir / "curl.cfg").string(), "--cacert", ca.string(),
               "--connect-to", std::string(host) + ":443:127.0.0.1:" + std::to_string(server.port())},
      .env = {"PATH=/usr/bin:/bin"},
  };
  start = std::chrono::steady_clock::now();
  auto run = support::run_captured(child_spec);
  double curl = seconds_since(start);
  if (!run || !run->status.success()) {
    std::fprintf(stderr, "curl failed: %s\n", run ? run->err.c_str() : run.error().c_str());
    return 1;
  }

  // installer::download syncs every file before its rename; curl does not. Syncing curl's files afterwards shows
  // how much of the difference that accounts for.
  start = std::chrono::steady_clock::now();
  for (const auto& f : files) {
    auto fd = support::open_file(dir / "curl" / f.relative, O_RDONLY);
    if (fd) ::fsync(fd->get());
  }
  double sync = seconds_since(start);

  std::printf("%zu files, %.1f MiB\n", files.size(), static_cast<double>(total) / (1024.0 * 1024.0));
  std::printf("installer::download: %.3f s\n", hub);
  std::printf("curl command:        %.3f s\n", curl);
  std::printf("ratio (hub / curl):  %.2f\n", hub / curl);
  std::printf("syncing curl's files afterwards: %.3f s (ratio with it: %.2f)\n", sync, hub / (curl + sync));
  return 0;
}
