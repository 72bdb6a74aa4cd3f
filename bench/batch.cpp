// The same file set fetched over loopback HTTPS by ostrale::batch and by curl, timed from outside as whole
// processes. Sizes come from the vendor's real asset index.
//
//   bench_batch serve DIR [COUNT]  serves COUNT files (default 2000) and writes DIR/curl.cfg, DIR/ca.pem,
//                                  DIR/jobs.json and DIR/port; runs until DIR/stop exists
//   bench_batch hub DIR            fetches the set into DIR/hub (emptied first) with ostrale::batch
//
// curl fetches the same set with: curl --parallel --parallel-max 12 --config DIR/curl.cfg --cacert DIR/ca.pem
// --connect-to ::127.0.0.1:PORT, and the fair comparison syncs every file afterwards (sync FILE...), as the batch
// syncs each file before its rename.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installer/fetch/net.hpp"
#include "ostrale/batch.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "world/https_server.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;

constexpr std::string_view host = "resources.download.minecraft.net";

// Sizes of `count` objects drawn from the real asset index.
std::vector<std::uint64_t> real_sizes(std::size_t count) {
  Json index = Json::parse(test::read_file(BRIVEL_VENDOR_DIR "/mojang-assets-17-e5cb391a.json"));
  std::vector<std::uint64_t> all;
  for (const auto& [name, object] : index["objects"].items()) all.push_back(object["size"].get<std::uint64_t>());
  std::mt19937_64 random(20260326);
  std::vector<std::uint64_t> chosen;
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  for (std::size_t i = 0; i < count; ++i) chosen.push_back(all[pick(random)]);
  return chosen;
}

std::string random_bytes(std::mt19937_64& random, std::uint64_t size) {
  std::string body(size, '\0');
  for (std::size_t at = 0; at < body.size(); at += 8) {
    auto word = random();
    for (std::size_t b = 0; b < 8 && at + b < body.size(); ++b) body[at + b] = static_cast<char>(word >> (8 * b));
  }
  return body;
}

int serve(const fs::path& dir, std::size_t count) {
  test::HttpsServer server;
  fs::create_directories(dir);
  std::mt19937_64 random(7);
  Json jobs = Json::array();
  std::ofstream config(dir / "curl.cfg");
  config << "create-dirs\nsilent\nshow-error\nfail\n";
  std::uint64_t total = 0;
  for (std::uint64_t size : real_sizes(count)) {
    std::string body = random_bytes(random, size);
    const std::string sha1 = support::sha1_hex(body);
    const std::string path = "/" + sha1.substr(0, 2) + "/" + sha1;
    const std::string url = "https://" + std::string(host) + path;
    jobs.push_back({{"path", "objects" + path}, {"url", url}, {"sha1", sha1}, {"size", size}});
    config << "url = \"" << url << "\"\noutput = \"" << (dir / "curl" / ("objects" + path)).string() << "\"\n";
    server.route(std::string(host), path, test::Reply::ok(std::move(body)));
    total += size;
  }
  config.close();
  test::write_file(dir / "jobs.json", jobs.dump());
  test::write_file(dir / "ca.pem", test::test_ca_pem());
  test::write_file(dir / "port", std::to_string(server.port()));
  std::printf("%zu files, %.1f MiB on port %d\n", count, static_cast<double>(total) / (1024.0 * 1024.0), server.port());
  std::fflush(stdout);
  while (!fs::exists(dir / "stop")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}

int hub(const fs::path& dir) {
  const int port = std::stoi(test::read_file(dir / "port"));
  test::reach_server(port, test::read_file(dir / "ca.pem"));
  std::vector<installer::ostrale::FileDownload> jobs;
  for (const Json& job : Json::parse(test::read_file(dir / "jobs.json"))) {
    jobs.push_back({{.path = job["path"], .url = job["url"], .digest = job["sha1"], .size = job["size"].get<std::uint64_t>()}});
  }
  fs::remove_all(dir / "hub");
  auto client = installer::client();
  if (!client) {
    std::fprintf(stderr, "client: %s\n", client.error().c_str());
    return 1;
  }
  if (auto done = installer::ostrale::batch(*client, dir / "hub", "bench", jobs); !done) {
    std::fprintf(stderr, "batch: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "serve") return serve(args[1], args.size() > 2 ? std::stoul(args[2]) : 2000);
  if (args.size() == 2 && args[0] == "hub") return hub(args[1]);
  std::fprintf(stderr, "usage: bench_batch serve DIR [COUNT] | bench_batch hub DIR\n");
  return 2;
}
