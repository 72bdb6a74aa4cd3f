/*
 * Writes to the install progress record through its own functions and compares the JSON answer of
 * the progress command with exact text. The record is process-wide, so the fixtures swap in an
 * empty one and their Restore member puts the earlier one back. The cases follow a phase change,
 * the countdown of remaining bytes, twelve threads writing at once, and a record poisoned by a
 * failing holder, which answers a fixed view from then on.
 */
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installer/commands.hpp"
#include "installer/progress.hpp"
#include "support/json.hpp"
#include "world/seams.hpp"

namespace {
std::string answer() { return support::compact(installer::install_progress_command()); }

// Every case starts from the empty record, unpoisoned, and leaves the record as it found it.
class Progress : public ::testing::Test {
 protected:
  test::Restore record_ = test::scoped_record(installer::PROGRESS, installer::Progress{});
};

TEST_F(Progress, StartsEmpty) {
  EXPECT_EQ(answer(), R"({"phase":"","current":0,"total":0,"downloadedBytes":0,"fileName":"","remainingBytes":null})");
}

// A new phase zeroes current and clears the file name and the remaining bytes, while the
// downloaded bytes run on: 700 is still there under Assety until reset_downloaded_bytes, which
// touches neither current nor remaining.
TEST_F(Progress, PhaseKeepsDownloadedBytesAndClearsTheRest) {
  installer::phase("Knihovny", 10);
  installer::step();
  installer::step();
  installer::progress_file("libraries/a.jar");
  installer::add_downloaded_bytes(700);
  installer::phase_bytes(1234);
  EXPECT_EQ(answer(),
            R"({"phase":"Knihovny","current":2,"total":10,"downloadedBytes":700,"fileName":"libraries/a.jar","remainingBytes":1234})");
  installer::phase("Assety", 3);
  EXPECT_EQ(answer(), R"({"phase":"Assety","current":0,"total":3,"downloadedBytes":700,"fileName":"","remainingBytes":null})");
  installer::step();
  installer::step();
  installer::phase_bytes(5);
  installer::reset_downloaded_bytes();
  EXPECT_EQ(answer(), R"({"phase":"Assety","current":2,"total":3,"downloadedBytes":0,"fileName":"","remainingBytes":5})");
}

struct DownloadedCase {
  std::optional<std::uint64_t> remaining;
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> after;
};

class DownloadedFileTest : public ::testing::TestWithParam<DownloadedCase> {
 protected:
  test::Restore record_ = test::scoped_record(installer::PROGRESS, installer::Progress{});
};

// 300 remaining less a 500-byte file gives 0, where a plain unsigned difference would wrap. An
// unknown size or an unknown remainder changes nothing.
TEST_P(DownloadedFileTest, SubtractsWithoutGoingBelowZero) {
  const DownloadedCase& c = GetParam();
  installer::phase_bytes(c.remaining);
  installer::downloaded_file(c.size);
  EXPECT_EQ(installer::runtime_install_progress().remaining_bytes, c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadedFileTest, ::testing::Values(
    DownloadedCase{300, 500, 0}, DownloadedCase{300, 300, 0}, DownloadedCase{300, 100, 200},
    DownloadedCase{300, std::nullopt, 300}, DownloadedCase{std::nullopt, 100, std::nullopt}));

// Twelve threads times 1000 rounds must give exactly 12000 steps and 768000 bytes; an unguarded
// read-add-write would drop some.
TEST_F(Progress, ConcurrentWritersLoseNoUpdate) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 12; ++i) {
    writers.emplace_back([] {
      for (int n = 0; n < 1000; ++n) {
        installer::add_downloaded_bytes(64);
        installer::step();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  auto progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.downloaded_bytes, 12u * 1000 * 64);
  EXPECT_EQ(progress.current, 12u * 1000);
}

constexpr const char* unavailable =
    R"({"phase":"Nedostupné","current":0,"total":0,"downloadedBytes":0,"fileName":"","remainingBytes":null})";

TEST_F(Progress, PoisonedByAThrowingHolderAnswersUnavailableForGood) {
  installer::phase("Knihovny", 4);
  installer::add_downloaded_bytes(10);
  std::thread holder([] {
    try {
      // The throw unwinds past the live guard, which poisons the record. The catch stays inside
      // the thread, as an exception leaving it would end the process.
      auto guard = installer::PROGRESS.lock();
      guard.value()->current = 99;
      throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
  });
  holder.join();
  EXPECT_EQ(answer(), unavailable);
  // Later writes neither lift the mark nor show in the answer.
  installer::phase("Nová instalace", 5);
  installer::step();
  installer::add_downloaded_bytes(1);
  EXPECT_EQ(answer(), unavailable);
}

TEST_F(Progress, PoisonedThroughTheTestHook) {
  installer::PROGRESS.poison();
  EXPECT_EQ(answer(), unavailable);
  EXPECT_EQ(installer::runtime_install_progress().phase, "Nedostupné");
}
}  // namespace
