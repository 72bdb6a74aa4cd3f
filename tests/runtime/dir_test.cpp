/*
 * Covers the runtime folder: reading the free space out of df's text, asking df about the right
 * folder, and building and creating the folder tree. Parsing is tested on plain strings. The
 * free_bytes tests mostly swap df for a shell script that logs how it was called, and one test
 * runs the real tool.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/tools.hpp"
#include "runtime/dir.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

namespace fs = std::filesystem;

namespace {
struct DfCase {
  std::string output;
  std::optional<std::uint64_t> bytes;
};

class DfParseTest : public ::testing::TestWithParam<DfCase> {};

TEST_P(DfParseTest, FourthFieldOfTheLastLineInKiB) {
  EXPECT_EQ(runtime::parse_df_available(GetParam().output), GetParam().bytes);
}

const std::string header = "Filesystem     1024-blocks      Used Available Capacity Mounted on\n";

// The rows fix these rules: any run of blanks separates fields, Unicode spaces included; a final
// line break is optional, but an empty last line gives none; bytes that aren't UTF-8 matter only
// in the fourth field. The big numbers mark the overflow edge: 18014398509481983 * 1024 is 2^64 -
// 1024 and still fits, while one more KiB gives 2^64 and yields none.
INSTANTIATE_TEST_SUITE_P(Table, DfParseTest, ::testing::Values(
    DfCase{header + "/dev/sda1  100 40 60 40% /\n", 60 * 1024},
    DfCase{header + "/dev/sda1  100 40 60 40% /", 60 * 1024},
    DfCase{header + "/dev/sda1\t100\t40\t 77 40% /\r\n", 77 * 1024},
    DfCase{header + "/dev/sda1\u00a0100\u2003 40 \u3000 88 40% /\n", 88 * 1024},
    DfCase{"/dev/sda1 100 40 0 100% /\n", 0},
    DfCase{header + "/dev/sda1 100 40\n", std::nullopt},
    DfCase{header + "/dev/sda1 100 40 many 40% /\n", std::nullopt},
    DfCase{header + "/dev/sda1 100 40 -5 40% /\n", std::nullopt},
    DfCase{header + "/dev/sda1 100 40 6x 40% /\n", std::nullopt},
    DfCase{header + "/dev/sda1 100 40 60 40% /\n\n", std::nullopt},
    DfCase{"", std::nullopt},
    DfCase{"\n", std::nullopt},
    DfCase{"a b c 18014398509481983\n", 18014398509481983ull * 1024},
    DfCase{"a b c 18014398509481984\n", std::nullopt},
    DfCase{"a b c 18446744073709551616\n", std::nullopt},
    DfCase{"a b c \xff\xfe 5\n", std::nullopt},
    DfCase{"\xff b c 9\n", 9 * 1024}));

class FreeBytesTest : public ::testing::Test {
 protected:

  // A fake df that records its arguments and locale, then prints `output` and exits with `code`.
  void fake_df(const std::string& output, int code) {
    fs::path script = dir_ / "df";
    // The output becomes the format string of the shell's printf, so callers write %% for a
    // percent sign and \\n for a line break, and can't use a single quote.
    test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" \"LC_ALL=$LC_ALL\" > '" + (dir_ / "args").string() +
                                 "'\nprintf '" + output + "'\nexit " + std::to_string(code) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    df_ = test::scoped_tool(&platform::ToolPaths::df, script);
  }
  std::string recorded() { return test::read_file(dir_ / "args"); }

  test::TempDir dir_;
  // Declared after dir_ and so destroyed first: the tool path is released before the folder
  // holding the script goes away.
  test::Restore df_;
};

TEST_F(FreeBytesTest, MeasuresTheNearestExistingFolderInTheCLocale) {
  // A foreign locale in the caller shows that the C locale recorded below is set by free_bytes and
  // not merely inherited.
  auto locale = test::scoped_env("LC_ALL", "cs_CZ.UTF-8");
  fake_df("Filesystem 1024-blocks Used Available Capacity Mounted on\\n/dev/x 10 4 6 40%% /\\n", 0);
  fs::create_directories(dir_ / "data");
  // Only data exists, so the search climbs two levels before df is called.
  auto bytes = runtime::free_bytes(dir_ / "data" / "net.kormeda.hub" / "kormeda-runtime");
  EXPECT_EQ(bytes, 6u * 1024);
  EXPECT_EQ(recorded(), "-Pk\n" + (dir_ / "data").string() + "\nLC_ALL=C\n");
}

TEST_F(FreeBytesTest, FailingDfGivesNone) {
  // The text alone would parse as 6 KiB, so the none must come from the exit code.
  fake_df("a b c 6\\n", 1);
  EXPECT_EQ(runtime::free_bytes(dir_.path()), std::nullopt);
  df_ = test::scoped_tool(&platform::ToolPaths::df, dir_ / "no-such-df");
  EXPECT_EQ(runtime::free_bytes(dir_.path()), std::nullopt);
}

TEST_F(FreeBytesTest, FileOnTheWayIsSkippedUpwards) {
  fake_df("a b c 3\\n", 0);
  test::write_file(dir_ / "file", "x");
  // The file exists but is no folder, so the climb goes on to its parent.
  EXPECT_EQ(runtime::free_bytes(dir_ / "file" / "below"), 3u * 1024);
  EXPECT_NE(recorded().find("-Pk\n" + dir_.path().string() + "\n"), std::string::npos);
}

TEST_F(FreeBytesTest, RelativePathWithoutExistingFolderGivesNone) {
  fake_df("a b c 3\\n", 0);
  // The fake df would answer 3 KiB here; none shows that the climb ran out of parents first.
  EXPECT_EQ(runtime::free_bytes("no-such-folder-here/below"), std::nullopt);
}

TEST(FreeBytesRealDf, MeasuresTheTemporaryFolder) {
  test::TempDir dir;
  auto bytes = runtime::free_bytes(dir / "missing" / "root");
  ASSERT_TRUE(bytes.has_value());
  // df counts in KiB, so the byte count must be a multiple of 1024.
  EXPECT_EQ(*bytes % 1024, 0u);
}

TEST(Root, JoinsTheRuntimeFolderAndPassesResolverErrors) {
  platform::App app;
  app.data_dir = [] { return support::Result<fs::path>("/data/net.kormeda.hub"); };
  EXPECT_EQ(runtime::root(app).value(), fs::path("/data/net.kormeda.hub/kormeda-runtime"));
  app.data_dir = [] { return support::Result<fs::path>(support::fail("unknown path")); };
  EXPECT_EQ(runtime::root(app).error(), "unknown path");
}

TEST(Prepare, CreatesTheThreeFoldersWithParents) {
  test::TempDir dir;
  fs::path root = dir / "a" / "kormeda-runtime";
  ASSERT_TRUE(runtime::prepare(root));
  for (const char* folder : {"game", "java", "downloads"}) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  EXPECT_TRUE(runtime::prepare(root)) << "existing folders are no error";
}

TEST(Prepare, GameAsAFileStopsBeforeTheOthers) {
  test::TempDir dir;
  test::write_file(dir / "game", "not a folder");
  auto prepared = runtime::prepare(dir.path());
  ASSERT_FALSE(prepared);
  // Error 17 is EEXIST: the name is taken, but not by a folder. The missing java and downloads
  // show that game comes first and its failure ends the work.
  EXPECT_EQ(prepared.error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(dir / "java"));
  EXPECT_FALSE(fs::exists(dir / "downloads"));
}
}  // namespace
