// Times the verification of a complete installation whose asset index has the names and sizes of the real asset
// index "17" (3,911 objects, about 826 MB; the contents are random, so the hashes are this world's own), with a
// warm page cache, and measures in the same run what SHA-1 can do on this machine: every core hashing a buffer
// that stays in its cache, as `openssl speed -evp sha1 -multi $(nproc)` does. Prints the median plan time and its
// hashing rate as a share of that, beside the share that reading and hashing the object files alone reaches.
// With --client-mib the client jar has that size (the real one is about 26 MiB), so that the work before the
// assets shows as well.
//   bench_verify_plan [--objects N] [--rounds R] [--client-mib M]   (default: every object of the index, 5 rounds,
//   the test world's small client jar)
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "installer/fetch/download.hpp"
#include "installer/launch/launch_plan.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/parallel.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bytes per second of SHA-1 over 16 KiB blocks on every core at once, for about a fifth of a second.
double sha1_rate_all_cores() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string block(16 * 1024, 'x');
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> hashed{0};
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (unsigned c = 0; c < cores; ++c) {
    workers.emplace_back([&] {
      std::uint64_t bytes = 0;
      support::Digest digest(support::DigestKind::sha1);
      while (!stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 64; ++i) digest.update(block);
        bytes += 64 * block.size();
      }
      hashed += bytes;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  for (auto& w : workers) w.join();
  return static_cast<double>(hashed.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

std::string random_bytes(std::size_t size, std::mt19937_64& random) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += 8) {
    const auto word = random();
    std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(8, bytes.size() - at));
  }
  return bytes;
}

support::Json real_index_objects() {
  auto text = support::read_file(std::string(BRIVEL_VENDOR_DIR) + "/mojang-assets-17-e5cb391a.json");
  if (!text) {
    std::fprintf(stderr, "asset index: %s\n", text.error().c_str());
    std::exit(1);
  }
  return (*support::parse_json(*text))["objects"];
}
}  // namespace

int main(int argc, char** argv) {
  std::size_t wanted = SIZE_MAX;
  int rounds = 5;
  std::size_t client_mib = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--objects") == 0 && i + 1 < argc) {
      wanted = std::stoul(argv[++i]);
    } else if (std::strcmp(argv[i], "--client-mib") == 0 && i + 1 < argc) {
      client_mib = std::stoul(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::stoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--objects N] [--rounds R] [--client-mib M]\n", argv[0]);
      return 2;
    }
  }
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  std::mt19937_64 random(17);
  support::Json objects = support::Json::object();
  std::uint64_t total = 0;
  const support::Json real_objects = real_index_objects();
  std::vector<std::pair<std::filesystem::path, std::size_t>> object_files;
  for (const auto& [name, real] : real_objects.items()) {
    if (objects.size() == wanted) break;
    const std::string bytes = random_bytes(real["size"].get<std::size_t>(), random);
    const std::string hash = support::sha1_hex(bytes);
    object_files.emplace_back(world.files_base / "assets/objects" / hash.substr(0, 2) / hash, bytes.size());
    test::write_file(object_files.back().first, bytes);
    objects[name] = support::Json{{"hash", hash}, {"size", bytes.size()}};
    total += bytes.size();
  }
  world.accept_asset_objects(objects);
  std::string client;
  if (client_mib > 0) {
    client = random_bytes(client_mib << 20, random);
    support::Json version = world.version;
    version["downloads"]["client"]["sha1"] = support::sha1_hex(client);
    version["downloads"]["client"]["size"] = client.size();
    world.accept_version(version);
  }
  world.install();
  if (!client.empty()) test::write_file(world.files_base / world.client_relative(), client);
  total += client.size();

  auto plan = [&] {
    auto built = installer::build_verified_plan(world.root, world.game_dir, world.files_base, world.java_home,
                                                world.line);
    if (!built) {
      std::fprintf(stderr, "plan failed: %s\n", built.error().c_str());
      std::exit(1);
    }
  };
  // The files alone: each object read and hashed as the plan reads it, largest first on as many threads as the
  // plan hashes on (every core, at most 16), with no index to read and nothing else to check.
  const std::size_t hashing_threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  std::vector<std::size_t> largest_first(object_files.size());
  std::iota(largest_first.begin(), largest_first.end(), std::size_t{0});
  std::ranges::stable_sort(largest_first, std::greater<>(), [&](std::size_t i) { return object_files[i].second; });
  const auto files_alone = [&] {
    auto done = support::parallel_for(largest_first, hashing_threads, [&](std::size_t i) {
      auto file = support::open_file(object_files[i].first, O_RDONLY);
      if (!file) return support::Status(std::unexpected(file.error()));
      auto digest = installer::digest_reader(std::move(*file), std::string(40, '0'));
      return digest ? support::Status{} : support::Status(std::unexpected(digest.error()));
    });
    if (!done) {
      std::fprintf(stderr, "hashing the files: %s\n", done.error().c_str());
      std::exit(1);
    }
  };
  plan();  // a warm cache
  std::vector<double> plan_s, alone_s, rate;
  for (int r = 0; r < rounds; ++r) {
    rate.push_back(sha1_rate_all_cores());
    // Each goes first in every other round, so that neither gains from following the other.
    if (r % 2 == 0) plan_s.push_back(seconds_of(plan));
    alone_s.push_back(seconds_of(files_alone));
    if (r % 2 == 1) plan_s.push_back(seconds_of(plan));
  }
  const double plan_median = median(plan_s);
  const double rate_median = median(rate);
  std::printf("objects: %zu, bytes (with the client jar): %llu, cores: %u, rounds: %d\n", objects.size(),
              static_cast<unsigned long long>(total), std::thread::hardware_concurrency(), rounds);
  std::printf("build_verified_plan: median %.1f ms (min %.1f, max %.1f)\n", plan_median * 1e3,
              *std::min_element(plan_s.begin(), plan_s.end()) * 1e3,
              *std::max_element(plan_s.begin(), plan_s.end()) * 1e3);
  std::printf("the object files alone, read and hashed on every core: median %.1f ms\n", median(alone_s) * 1e3);
  std::printf("SHA-1 on every core: %.2f GB/s\n", rate_median / 1e9);
  std::printf("ratio (the object files alone / SHA-1 on every core): %.2f\n",
              static_cast<double>(total - client.size()) / median(alone_s) / rate_median);
  std::printf("ratio (plan's hashing rate / SHA-1 on every core): %.2f\n",
              static_cast<double>(total) / plan_median / rate_median);
  return 0;
}
