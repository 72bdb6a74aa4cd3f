/*
 * Tests the batch download against a local HTTPS server that stands in for the real host, and then
 * the rule that merges the workers' results into one. Jobs are built from an index that fixes
 * path, content, digest and size, so any test can recompute what a file should hold. Outcomes are
 * read from three places: the returned status, the files under the base folder and the request log
 * of the server. Progress is shared state of the installer, read after a run or from inside a
 * request handler.
 */
#include "ostrale/batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "installer/fetch/net.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "world/https_server.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using installer::ostrale::FileDownload;
using namespace std::chrono_literals;

constexpr const char* host = "resources.download.minecraft.net";

// Content and length both depend on the index, so mixed-up files are noticed. Index 0 gives 7 + 1
// + 100 = 108 bytes, index 1 gives 109.
std::string bytes_of(std::size_t i) { return "object " + std::to_string(i) + std::string(100 + i, 'x'); }
std::string path_of(std::size_t i) { return "/objects/" + std::to_string(i); }

FileDownload job(std::size_t i, bool sized = true) {
  const std::string bytes = bytes_of(i);
  return FileDownload{{.path = "objects/" + std::to_string(i),
                       .url = std::string("https://") + host + path_of(i),
                       .digest = support::sha1_hex(bytes),
                       .size = sized ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt}};
}

class Batch : public ::testing::Test {
 protected:
  // Builds the jobs and registers a good reply for each. A test that wants another answer
  // registers the same path again afterwards, and the later route then applies.
  std::vector<FileDownload> jobs(std::size_t count) {
    std::vector<FileDownload> list;
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back(job(i));
      server.route(host, path_of(i), test::Reply::ok(bytes_of(i)));
    }
    return list;
  }
  support::Status run(const std::vector<FileDownload>& list) {
    auto client = installer::client();
    // A function that returns a value cannot use ASSERT, so a missing client is only recorded
    // here.
    EXPECT_TRUE(client.has_value());
    return installer::ostrale::batch(*client, base.path(), "Label", list);
  }
  // Compares the content as well, so a partial or damaged file does not count as present.
  bool present(std::size_t i) const {
    return fs::exists(base / ("objects/" + std::to_string(i))) &&
           test::read_file(base / ("objects/" + std::to_string(i))) == bytes_of(i);
  }

  test::HttpsServer server;
  // Declared after the server it refers to, so it is built later and destroyed earlier.
  test::TestNetwork network{server};
  test::TempDir base;
};

TEST_F(Batch, EmptyListIsDoneAtOnce) {
  ASSERT_TRUE(run({}).has_value());
  const installer::Progress progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.phase, "Label");
  EXPECT_EQ(progress.total, 0u);
  // With nothing to fetch the remainder is a known zero, not an unknown value.
  EXPECT_EQ(progress.remaining_bytes, 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Batch, PresentFilesAreCountedWithoutRequests) {
  auto list = jobs(20);
  for (std::size_t i = 0; i < list.size(); ++i) test::write_file(base / list[i].path, bytes_of(i));
  ASSERT_TRUE(run(list).has_value());
  const installer::Progress progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.current, 20u);
  EXPECT_EQ(progress.total, 20u);
  EXPECT_EQ(progress.remaining_bytes, 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Batch, DamagedAndMissingFilesAreFetchedAndCounted) {
  auto list = jobs(4);
  test::write_file(base / list[0].path, bytes_of(0));
  // The file exists but matches neither size nor digest, so it has to be fetched again like the
  // missing one.
  test::write_file(base / list[1].path, "damaged");
  test::write_file(base / list[2].path, bytes_of(2));
  ASSERT_TRUE(run(list).has_value());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(present(i)) << i;
  EXPECT_EQ(server.count(host, path_of(0)) + server.count(host, path_of(2)), 0u);
  EXPECT_EQ(server.count(host, path_of(1)) + server.count(host, path_of(3)), 2u);
  const installer::Progress progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.current, 4u);
  EXPECT_EQ(progress.remaining_bytes, 0u);
  // Only fetched bytes count: 109 for index 1 and 111 for index 3, so 220, although all four files
  // count as done.
  EXPECT_EQ(progress.downloaded_bytes, bytes_of(1).size() + bytes_of(3).size());
}

struct WorkerCase {
  std::size_t pending;
  std::size_t workers;
};

class BatchWorkers : public Batch, public ::testing::WithParamInterface<WorkerCase> {};

// Every request waits until as many are in flight as there should be workers, so a surplus worker would show.
TEST_P(BatchWorkers, AtMostTwelveAtOnce) {
  const WorkerCase c = GetParam();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t in_flight = 0, most = 0;
  bool gate_open = false;
  std::vector<FileDownload> list;
  for (std::size_t i = 0; i < c.pending; ++i) {
    list.push_back(job(i));
    server.route(host, path_of(i), [&, i](const test::LoggedRequest&) {
      // The lock guards the counters, because handlers for different requests overlap.
      std::unique_lock lock(mutex);
      most = std::max(most, ++in_flight);
      // The gate stays open once opened. With 13 jobs the twelfth request opens it, and the last
      // job, arriving alone later, passes straight through.
      if (in_flight >= c.workers) gate_open = true;
      changed.notify_all();
      // The time limit keeps a run with too few workers from hanging; it then fails on the highest
      // count instead.
      changed.wait_for(lock, 10s, [&] { return gate_open; });
      lock.unlock();
      // Sleep without the lock while still counted as in flight, so that a thirteenth simultaneous
      // request could get in and raise the maximum.
      std::this_thread::sleep_for(100ms);
      lock.lock();
      --in_flight;
      return test::Reply::ok(bytes_of(i));
    });
  }
  ASSERT_TRUE(run(list).has_value());
  EXPECT_EQ(most, c.workers);
  for (std::size_t i = 0; i < c.pending; ++i) EXPECT_TRUE(present(i)) << i;
  EXPECT_EQ(installer::runtime_install_progress().current, c.pending);
}

// Thirteen jobs are one more than the limit of twelve, while three jobs must get only three
// workers.
INSTANTIATE_TEST_SUITE_P(Cases, BatchWorkers, ::testing::Values(WorkerCase{13, 12}, WorkerCase{3, 3}),
                         [](const auto& info) { return std::to_string(info.param.pending) + "_pending"; });

TEST_F(Batch, FirstAttemptFailingThenSucceedingCountsAsDone) {
  auto list = jobs(3);
  // Atomic because the handler may run on another thread than the test. Call 1 answers 503 and
  // call 2 succeeds, so one retry is enough.
  std::atomic<int> calls{0};
  server.route(host, path_of(1), [&](const test::LoggedRequest&) {
    return ++calls == 1 ? test::Reply::status_only(503) : test::Reply::ok(bytes_of(1));
  });
  ASSERT_TRUE(run(list).has_value());
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(present(1));
  EXPECT_EQ(installer::runtime_install_progress().current, 3u);
}

TEST_F(Batch, JobFailingTwiceStopsTheOthersFromTakingJobs) {
  auto list = jobs(30);
  server.route(host, path_of(0), test::Reply::status_only(404));
  for (std::size_t i = 1; i < list.size(); ++i) {
    auto reply = test::Reply::ok(bytes_of(i));
    // The delay keeps the other eleven workers busy with their first job while job 0 fails both of
    // its attempts.
    reply.delay = 1000ms;
    server.route(host, path_of(i), reply);
  }
  auto result = run(list);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "objects/0 · HTTP status client error (404 Not Found) for url (https://" +
                                std::string(host) + "/objects/0)");
  EXPECT_EQ(server.count(host, path_of(0)), 2u);
  std::size_t fetched = 0;
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (server.count(host, path_of(i)) == 0) continue;
    // Twelve workers start with jobs 0 to 11. Job 0 fails, so jobs 1 to 11 are finished and
    // counted, and any index from 12 up would have been taken after the failure.
    EXPECT_LT(i, 12u) << "a worker took a job after the failure";
    EXPECT_TRUE(present(i)) << "a download already running is finished";
    ++fetched;
  }
  EXPECT_EQ(fetched, 11u);
  EXPECT_EQ(installer::runtime_install_progress().current, 11u);
}

TEST_F(Batch, ClimbingPathFailsWithTheSafeJoinMessage) {
  auto list = jobs(2);
  // Only the target path changes and the URL stays valid, so the zero request count shows that the
  // path is refused before anything is fetched.
  list[1].path = "objects/../escape";
  auto result = run(list);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "objects/../escape · Nepovolená cesta");
  EXPECT_EQ(server.count(host, path_of(1)), 0u);
  EXPECT_FALSE(fs::exists(base.path().parent_path() / "escape"));
}

TEST_F(Batch, RemainingBytesAreKnownOnlyWhenEveryPendingJobHasASize) {
  auto list = jobs(3);
  std::vector<std::optional<std::uint64_t>> seen;
  std::mutex mutex;
  for (std::size_t i = 0; i < 3; ++i) {
    server.route(host, path_of(i), [&, i](const test::LoggedRequest&) {
      std::lock_guard lock(mutex);
      // Sampled inside the handler to see the value in mid-run; the lock is needed because
      // requests can overlap.
      seen.push_back(installer::runtime_install_progress().remaining_bytes);
      return test::Reply::ok(bytes_of(i));
    });
  }
  test::write_file(base / list[0].path, bytes_of(0));
  list[0].size.reset();  // present: its missing size does not matter
  ASSERT_TRUE(run(list).has_value());
  ASSERT_EQ(seen.size(), 2u);
  // Jobs 1 and 2 are pending with 109 and 110 bytes, so the first sample can be at most 219.
  EXPECT_TRUE(seen[0].has_value() && *seen[0] <= bytes_of(1).size() + bytes_of(2).size());
  EXPECT_EQ(installer::runtime_install_progress().remaining_bytes, 0u);

  // The handlers keep appending to the same list, so it is emptied first. Removing the files makes
  // all three jobs pending again, and one without a size leaves the remainder unknown even after
  // the run succeeds.
  seen.clear();
  fs::remove_all(base / "objects");
  list[2].size.reset();
  ASSERT_TRUE(run(list).has_value());
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& remaining : seen) EXPECT_EQ(remaining, std::nullopt);
  EXPECT_EQ(installer::runtime_install_progress().remaining_bytes, std::nullopt);
}

using installer::ostrale::WorkerOutcome;
using Kind = WorkerOutcome::Kind;

// An empty message means that the merged result must be a success.
struct OutcomeCase {
  const char* name;
  std::vector<WorkerOutcome> outcomes;
  std::optional<std::string> message;
};

class BatchOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(BatchOutcome, LastStartedFailingWorkerDecides) {
  auto result = installer::ostrale::batch_outcome(GetParam().outcomes);
  if (GetParam().message) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *GetParam().message);
  } else {
    EXPECT_TRUE(result.has_value());
  }
}

// Outcomes are listed in the order the workers were started, and a default one is a success. With
// failures "a" and "b" at positions 0 and 2, "b" is reported, whatever succeeded around it. An
// unexpected stop outranks both, even when it stands between them, and gives its own fixed text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOutcome,
    ::testing::Values(
        OutcomeCase{"all_succeed", {{}, {}}, std::nullopt},
        OutcomeCase{"later_failure_wins", {{Kind::failure, "a"}, {}, {Kind::failure, "b"}, {}}, "b"},
        OutcomeCase{"unexpected_stop", {{Kind::failure, "a"}, {Kind::stopped_unexpectedly, ""}, {Kind::failure, "b"}},
                    "Download worker stopped unexpectedly"},
        OutcomeCase{"failure_after_success", {{}, {Kind::failure, "only"}}, "only"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
