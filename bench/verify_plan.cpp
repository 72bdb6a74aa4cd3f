// Times the verification of a complete installation with 4,000 asset objects (about 400 MB) against
// `find | xargs -P$(nproc) sha1sum` over the same object files, both with a warm page cache.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "installer/launch_plan.hpp"
#include "support/digest.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double best_of(int rounds, const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) best = std::min(best, seconds_of(run));
  return best;
}
}  // namespace

int main() {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  std::mt19937_64 random(17);
  std::uniform_int_distribution<std::size_t> size(20'000, 180'000);
  support::Json objects = support::Json::object();
  std::uint64_t total = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string bytes(size(random), '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    const std::string hash = support::sha1_hex(bytes);
    test::write_file(world.files_base / "assets/objects" / hash.substr(0, 2) / hash, bytes);
    objects["minecraft/object-" + std::to_string(i)] = support::Json{{"hash", hash}, {"size", bytes.size()}};
    total += bytes.size();
  }
  world.accept_asset_objects(objects);
  world.install();

  auto plan = [&] {
    auto built = installer::build_verified_plan(world.root, world.game_dir, world.files_base, world.java_home,
                                                world.line);
    if (!built) {
      std::fprintf(stderr, "plan failed: %s\n", built.error().c_str());
      std::exit(1);
    }
  };
  const std::string objects_dir = (world.files_base / "assets/objects").string();
  auto sha1sum = [&] {
    support::SpawnSpec child_spec;
    child_spec.program = "/bin/sh";
    child_spec.args = {"-c", "find \"$1\" -type f -print0 | xargs -0 -n 64 -P\"$(nproc)\" sha1sum > /dev/null", "sh",
                 objects_dir};
    child_spec.env = support::current_environment();
    auto run = support::run_captured(child_spec);
    if (!run || !run->status.success()) {
      std::fprintf(stderr, "sha1sum run failed\n");
      std::exit(1);
    }
  };
  plan();
  sha1sum();  // both with a warm cache
  const double plan_s = best_of(3, plan);
  const double sha1sum_s = best_of(3, sha1sum);
  std::printf("objects: 4000, bytes: %llu\n", static_cast<unsigned long long>(total));
  std::printf("build_verified_plan: %.3f s\n", plan_s);
  std::printf("find | xargs -P$(nproc) sha1sum: %.3f s\n", sha1sum_s);
  std::printf("ratio: %.2f\n", plan_s / sha1sum_s);
  return 0;
}
