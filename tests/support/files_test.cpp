/*
 * Exercises the file helpers on real descriptors, pipes and temporary folders, from opening and
 * reading up to replacing whole files and folders. The tests share no state: a TempDir local to
 * the test holds what it puts on disk. The later tests build on one pattern, in which new content
 * is prepared under a temporary name, moved into place, and cleaned up if its maker died. They
 * therefore check what is left on disk after a failure as closely as the returned result. Error
 * texts carry the Linux errno number, which ties the expectations to that platform.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "world/killed_child.hpp"
#include "world/temp_dir.hpp"

namespace {
TEST(Files, OpenedDescriptorsAreCloseOnExec) {
  test::TempDir dir;
  auto fd = support::open_file(dir / "a", O_WRONLY | O_CREAT);
  ASSERT_TRUE(fd) << fd.error();
  // The flags passed above don't include O_CLOEXEC, so open_file has to add it by itself.
  EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
}

TEST(Files, OpenFailureIsTheIoText) {
  test::TempDir dir;
  auto fd = support::open_file(dir / "missing", O_RDONLY);
  ASSERT_FALSE(fd);
  EXPECT_EQ(fd.error(), "No such file or directory (os error 2)");
}

TEST(Files, FdClosesOnDestructionAndMove) {
  test::TempDir dir;
  // Declared outside the block so the number can still be probed after its owner is gone.
  int raw;
  {
    auto fd = support::open_file(dir / "a", O_WRONLY | O_CREAT);
    ASSERT_TRUE(fd);
    support::Fd moved = std::move(*fd);
    // The moved-from Fd must be empty; if it kept the number, two owners would close the same
    // descriptor.
    EXPECT_FALSE(*fd);
    raw = moved.get();
    EXPECT_GE(::fcntl(raw, F_GETFD), 0);
  }
  // Nothing is opened between the end of the block and this call, so the number can't have been
  // reused, and F_GETFD fails on a closed one.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

// A file of size bytes read with limit; expected is the smaller of the two.
struct ReadCase {
  std::size_t size;
  std::size_t limit;
  std::size_t expected;
};

class ReadLimitTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLimitTest, StopsAtTheLimit) {
  const ReadCase& c = GetParam();
  test::TempDir dir;
  std::string bytes(c.size, 'x');
  // A running alphabet instead of one letter makes bytes from a wrong offset show up, unless the
  // shift is a multiple of 26.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  test::write_file(dir / "f", bytes);
  auto read = support::read_file(dir / "f", c.limit);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes.substr(0, c.expected));
}

// A pipe has no size to read up front: its text grows as it arrives, up to the limit, and nothing past the limit
// is taken from it.
TEST(ReadFd, ReadsAPipeUpToItsEndOrTheLimit) {
  // The first round reads to the end of the pipe. The second stops at 70000, which is more than
  // the 65536 bytes a Linux pipe holds by default, and leaves 130000 bytes for the second read.
  for (std::size_t limit : {std::size_t{SIZE_MAX}, std::size_t{70000}}) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    support::Fd read_end(ends[0]);
    std::string bytes(200000, 'x');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    // The pipe can't hold 200000 bytes, so writing on this thread would block before anything is
    // read. The closure owns the write end, which closes when the thread finishes; without that
    // close the reader would never see the end.
    std::thread writer([&bytes, write_end = support::Fd(ends[1])] {
      (void)support::write_all(write_end.get(), bytes);
    });
    auto read = support::read_fd(read_end.get(), limit);
    // This has to come before the join: after the limited read the writer may still be blocked on
    // a full pipe, and draining it is what lets the thread end.
    auto rest = support::read_fd(read_end.get(), SIZE_MAX);
    writer.join();
    ASSERT_TRUE(read && rest);
    EXPECT_EQ(*read, bytes.substr(0, std::min(limit, bytes.size()))) << "limit " << limit;
    EXPECT_EQ(*read + *rest, bytes) << "limit " << limit;
  }
}

// 65537 cuts one byte past 64 KiB, {10, 10, 10} meets the limit exactly, and a limit of 0 gives an
// empty text that still counts as success.
INSTANTIATE_TEST_SUITE_P(Table, ReadLimitTest, ::testing::Values(
    ReadCase{0, SIZE_MAX, 0}, ReadCase{10, SIZE_MAX, 10}, ReadCase{200000, SIZE_MAX, 200000},
    ReadCase{200000, 65537, 65537}, ReadCase{10, 10, 10}, ReadCase{10, 3, 3}, ReadCase{10, 0, 0}));

TEST(Files, WriteAllWritesEverything) {
  test::TempDir dir;
  auto fd = support::open_file(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_TRUE(fd);
  std::string bytes(300000, 'q');
  ASSERT_TRUE(support::write_all(fd->get(), bytes));
  EXPECT_EQ(test::read_file(dir / "out"), bytes);
  // Descriptor -1 is invalid, so the failed write must come back as an error.
  EXPECT_FALSE(support::write_all(-1, "x"));
}

TEST(Files, TemporaryNameHoldsPidAndNanoseconds) {
  auto name = support::temporary_name(".kormeda-meta-");
  ASSERT_TRUE(name) << name.error();
  std::smatch match;
  // The whole name must match, so nothing may follow the second number; the two groups are the
  // process id and the time.
  ASSERT_TRUE(std::regex_match(*name, match, std::regex(R"(\.kormeda-meta-(\d+)-(\d+))"))) << *name;
  EXPECT_EQ(match[1].str(), std::to_string(::getpid()));
  // Nanoseconds since the epoch: nineteen digits from 2001 to 2286.
  EXPECT_EQ(match[2].str().size(), 19u);
}

// A temporary is another's leftover only when its maker has ended: gone from the process table, or the name is
// older than a day (its id may be another process's by now). This process's own are never leftovers.
TEST(Files, OrphanedTemporaryIsOneWhoseMakerHasEnded) {
  test::LiveProcess live;
  const pid_t ended = test::ended_process_id();
  const std::string prefix = ".kormeda-part-";
  // 48 hours is well past the one-day limit, so even a living maker no longer protects a name of
  // this age.
  const std::uint64_t two_days_ago =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(48))
                                     .count());
  // A time of 17 means 17 nanoseconds after the epoch, far older than a day: that orphans the name
  // of another live process but not our own. A leading zero, a lacking time or trailing text makes
  // the name malformed, and it is kept although the maker has ended. 99999999999 doesn't fit a
  // 32-bit pid_t.
  const struct {
    std::string name;
    bool orphaned;
  } cases[] = {
      {test::temporary_name_of(prefix, ended), true},
      {test::temporary_name_of(prefix, live.pid()), false},
      {test::temporary_name_of(prefix, live.pid(), two_days_ago), true},
      {test::temporary_name_of(prefix, live.pid(), 17), true},
      {test::temporary_name_of(prefix, ::getpid()), false},
      {test::temporary_name_of(prefix, ::getpid(), 17), false},
      {test::temporary_name_of(".extract-", ended), false},  // another prefix
      {prefix + "0" + std::to_string(ended) + "-17", false},
      {prefix + std::to_string(ended) + "-017", false},
      {prefix + std::to_string(ended), false},
      {prefix + std::to_string(ended) + "-17.txt", false},
      {prefix + "99999999999-17", false},  // no process id
  };
  for (const auto& c : cases) EXPECT_EQ(support::orphaned_temporary(c.name, prefix), c.orphaned) << c.name;
}

TEST(Files, OrphanedTemporariesAreRemovedByKindAndDepth) {
  test::TempDir dir;
  const std::string ended = test::temporary_name_of(".extract-", test::ended_process_id());
  test::write_file(dir / ended / "tree/file", "unpacked");
  test::write_file(dir / "sub" / ended / "file", "deeper");
  // The prefix and numbers match but "-file" follows them, so this one must survive all the passes
  // below.
  test::write_file(dir / (ended + "-file"), "not the name");
  std::filesystem::create_directories(dir / "kept");
  const std::string kept_name = test::temporary_name_of(".extract-", test::ended_process_id());
  test::write_file(dir / "kept" / kept_name / "previous", "parked");
  // The link's own name qualifies as an orphan, yet removing through it would empty "sub".
  std::filesystem::create_symlink(dir / "sub", dir / test::temporary_name_of(".extract-", test::ended_process_id()));

  support::remove_orphaned_temporaries(dir.path(), {".extract-"}, support::TemporaryKind::file);
  EXPECT_TRUE(std::filesystem::exists(dir / ended)) << "a folder is no file temporary";
  support::remove_orphaned_temporaries(dir.path(), {".extract-"}, support::TemporaryKind::folder);
  EXPECT_FALSE(std::filesystem::exists(dir / ended));
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / ended)) << "only the folder itself unless recursive";
  EXPECT_TRUE(std::filesystem::exists(dir / "sub")) << "a link under the name is left, and not followed";
  // The last two arguments turn on the descent into subfolders and give a test for folders to
  // spare. The leftover in "sub" goes, while the one in "kept" holds "previous" and stays.
  support::remove_orphaned_temporaries(dir.path(), {".extract-"}, support::TemporaryKind::folder, true,
                                       [](const std::filesystem::path& folder) {
                                         return std::filesystem::exists(folder / "previous");
                                       });
  EXPECT_FALSE(std::filesystem::exists(dir / "sub" / ended));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept" / kept_name / "previous"));
  EXPECT_TRUE(std::filesystem::exists(dir / (ended + "-file")));
}
}  // namespace

namespace {
TEST(CreateDirectories, CreatesParentsAndAcceptsExistingFolders) {
  test::TempDir dir;
  ASSERT_TRUE(support::create_directories(dir / "a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(support::create_directories(dir / "a/b"));
  // The trailing slash leaves an empty last component, which must not count as one more folder to
  // create.
  EXPECT_TRUE(support::create_directories(dir / "a/b/c/"));
}

TEST(CreateDirectories, EntryInTheWayNamesItsError) {
  test::TempDir dir;
  test::write_file(dir / "file", "x");
  // A file at the final name gives EEXIST, while a file used as a parent gives ENOTDIR.
  EXPECT_EQ(support::create_directories(dir / "file").error(), "File exists (os error 17)");
  EXPECT_EQ(support::create_directories(dir / "file/below").error(), "Not a directory (os error 20)");
}
}  // namespace

namespace {
namespace fs = std::filesystem;

// A folder holding one file `name` with `content`.
fs::path folder_with(const fs::path& folder, const std::string& name, const std::string& content) {
  test::write_file(folder / name, content);
  return folder;
}

TEST(Files, SwapParksTheOldFolderAndRunsTheHookOnlyThen) {
  test::TempDir dir;
  int hooks = 0;
  // There is no "live" yet, so nothing is parked and the hook stays silent. The second swap finds
  // "a" there, moves it to "parked", runs the hook and then puts "b" in place.
  auto first = support::swap_folder(folder_with(dir / "a", "f", "a"), dir / "live", dir / "parked", [&] { ++hooks; });
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(hooks, 0);
  auto second = support::swap_folder(folder_with(dir / "b", "f", "b"), dir / "live", dir / "parked", [&] { ++hooks; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(test::read_file(dir / "live/f"), "b");
  EXPECT_EQ(test::read_file(dir / "parked/f"), "a");
}

TEST(Files, FailedSwapPutsTheOldFolderBackOrLeavesItParked) {
  test::TempDir dir;
  folder_with(dir / "live", "f", "old");
  auto missing = support::swap_folder(dir / "no-such-folder", dir / "live", dir / "parked");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // The source doesn't exist, so the swap can't finish; the caller must find the old folder under
  // its usual name and nothing left in "parked".
  EXPECT_EQ(test::read_file(dir / "live/f"), "old");
  EXPECT_FALSE(fs::exists(dir / "parked"));

  // The hook fills the target's place with a non-empty folder, so neither the move nor the put-back can land.
  auto blocked = support::swap_folder(folder_with(dir / "new", "f", "new"), dir / "live", dir / "parked",
                                      [&] { test::write_file(dir / "live/blocker", "x"); });
  ASSERT_FALSE(blocked);
  // Both contents survive the double failure: the old folder waits in "parked" and the new one is
  // still at its source.
  EXPECT_EQ(test::read_file(dir / "parked/f"), "old");
  EXPECT_EQ(test::read_file(dir / "new/f"), "new");
}

TEST(Files, ReplaceLeavesNoTemporaryAndKeepsTheTargetOnFailure) {
  test::TempDir dir;
  test::write_file(dir / "target", "old");
  ASSERT_TRUE(support::replace_file(dir / "tmp", dir / "target", "new"));
  EXPECT_EQ(test::read_file(dir / "target"), "new");
  EXPECT_FALSE(fs::exists(dir / "tmp"));

  // A leftover temporary is refused when it must be new, and reused otherwise.
  test::write_file(dir / "tmp", "stale");
  // By default the temporary must not exist yet. The refusal also leaves the stale file alone,
  // since this call didn't make it.
  EXPECT_EQ(support::replace_file(dir / "tmp", dir / "target", "x").error(), "File exists (os error 17)");
  EXPECT_EQ(test::read_file(dir / "tmp"), "stale");
  ASSERT_TRUE(support::replace_file(dir / "tmp", dir / "target", "reused", {.create_new = false, .sync = false}));
  EXPECT_EQ(test::read_file(dir / "target"), "reused");

  fs::create_directories(dir / "folder/inside");
  // A file can't be renamed over a folder, which is EISDIR, number 21. The temporary was already
  // written by then, so it has to be removed on this path too.
  EXPECT_TRUE(support::replace_file(dir / "tmp", dir / "folder", "x").error().ends_with("(os error 21)"));
  EXPECT_FALSE(fs::exists(dir / "tmp"));
  EXPECT_TRUE(fs::is_directory(dir / "folder/inside"));
}
}  // namespace
