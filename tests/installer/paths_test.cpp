/*
 * Runs safe_join, write_metadata and local_json against real folders, files and symbolic links in
 * temporary directories. One table varies the name given to safe_join, and a second one varies
 * where a link sits between the base and the last component. The later groups expect
 * write_metadata and local_json to refuse a bad name with the same text as a direct join, and they
 * check what is left on disk after a success or a failure.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "installer/fetch/paths.hpp"
#include "world/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {
// Whole messages are compared, so a change of wording in the installer has to be repeated here.
constexpr const char* refused = "Nepovolená cesta";
constexpr const char* link = "Symbolický odkaz v instalační cestě";

struct JoinCase {
  // Has to be a std::string: the case with an embedded NUL is three bytes long, and a C string
  // would cut it to the acceptable name "a".
  std::string name;
  const char* error;  // nullptr: joined below the base
};

class SafeJoinNameTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(SafeJoinNameTest, RefusesNamesThatCouldLeaveTheBase) {
  const JoinCase& c = GetParam();
  // The test puts nothing below the base, so the verdict depends on the text of the name alone.
  test::TempDir base;
  auto joined = installer::safe_join(base.path(), c.name);
  if (c.error) {
    ASSERT_FALSE(joined) << joined->string();
    EXPECT_EQ(joined.error(), c.error);
  } else {
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, base.path() / c.name);
  }
}

// Dots are refused only as a whole component: "a/../b" fails although it would resolve inside the
// base, while "..a/b.." passes. Empty components count too, which rules out "a//b" and the
// trailing slash in "a/".
INSTANTIATE_TEST_SUITE_P(Table, SafeJoinNameTest, ::testing::Values(
    JoinCase{"", refused}, JoinCase{"a/../b", refused}, JoinCase{"..", refused}, JoinCase{"./a", refused},
    JoinCase{"a/.", refused}, JoinCase{"/etc/passwd", refused}, JoinCase{"a//b", refused}, JoinCase{"a/", refused},
    JoinCase{"C:x", refused}, JoinCase{"a\\b", refused}, JoinCase{std::string("a\0b", 3), refused},
    JoinCase{"libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar", nullptr}, JoinCase{"..a/b..", nullptr},
    JoinCase{".runtime.lock", nullptr}, JoinCase{"mods/Zdroj é.jar", nullptr}));

enum class LinkAt { base, middle, end, none };

struct LinkCase {
  LinkAt where;
  // Read only for the middle and end positions. A link is refused even when its target stays below
  // the base.
  bool target_inside;
  const char* error;
};

class SafeJoinLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SafeJoinLinkTest, RefusesAnyLinkOnTheWay) {
  const LinkCase& c = GetParam();
  test::TempDir dir;
  fs::path real = dir / "real";
  fs::create_directories(real / "inner");
  fs::create_directories(dir / "outside");
  fs::path target = c.target_inside ? real / "inner" : dir / "outside";
  fs::path base = real;
  std::string name = "a/b/c.json";
  switch (c.where) {
    case LinkAt::base:
      // The base itself is the link here, and the folder behind it is perfectly usable, so only a
      // check of the base can refuse it.
      fs::create_directory_symlink(real, dir / "alias");
      base = dir / "alias";
      break;
    case LinkAt::middle:
      fs::create_directory_symlink(target, real / "a");
      break;
    case LinkAt::end:
      // The parents are real folders, which leaves the last component as the only link on the way.
      fs::create_directories(real / "a" / "b");
      fs::create_symlink(target, real / "a" / "b" / "c.json");
      break;
    case LinkAt::none:
      // Only the first component exists. The join must accept the missing rest, and the check
      // below can then tell whether it created "b".
      fs::create_directories(real / "a");
      break;
  }
  auto joined = installer::safe_join(base, name);
  if (c.error) {
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), c.error);
  } else {
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, base / name);
    EXPECT_FALSE(fs::exists(real / "a" / "b")) << "a join creates nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SafeJoinLinkTest, ::testing::Values(
    LinkCase{LinkAt::base, true, link}, LinkCase{LinkAt::middle, true, link}, LinkCase{LinkAt::middle, false, link},
    LinkCase{LinkAt::end, true, link}, LinkCase{LinkAt::end, false, link}, LinkCase{LinkAt::none, true, nullptr}));

TEST(SafeJoin, DanglingLinkAtTheEndIsALinkToo) {
  test::TempDir dir;
  // The target never exists. A check that follows links would report "x" as missing and let it
  // through.
  fs::create_symlink(dir / "nowhere", dir / "x");
  auto joined = installer::safe_join(dir.path(), "x");
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), link);
}

TEST(SafeJoin, MissingBaseIsNoError) {
  test::TempDir dir;
  auto joined = installer::safe_join(dir / "not-yet", "a/b");
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(*joined, dir / "not-yet" / "a" / "b");
}

// Looks at one folder without descending. The emptiness checks mean something only while this
// prefix is the one write_metadata gives its temporary files.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".kormeda-meta-")) names.push_back(name);
  }
  return names;
}

TEST(WriteMetadata, CreatesParentsAndReplacesWhole) {
  test::TempDir dir;
  ASSERT_TRUE(installer::write_metadata(dir.path(), "x/y/receipt.json", "old"));
  // The second call finds both the folders and the target in place, so it covers replacement where
  // the first covered creation.
  ASSERT_TRUE(installer::write_metadata(dir.path(), "x/y/receipt.json", "new content"));
  EXPECT_EQ(test::read_file(dir / "x/y/receipt.json"), "new content");
  EXPECT_TRUE(leftovers(dir / "x/y").empty());
}

TEST(WriteMetadata, FailedRenameLeavesTargetAndNoTemporary) {
  test::TempDir dir;
  // A non-empty folder at the target makes the rename fail whoever runs the test.
  test::write_file(dir / "meta" / "keep.txt", "x");
  auto written = installer::write_metadata(dir.path(), "meta", "bytes");
  ASSERT_FALSE(written);
  // Only the start of the system error suffix is matched, which leaves the error number open.
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(dir / "meta"));
  EXPECT_EQ(test::read_file(dir / "meta" / "keep.txt"), "x");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(WriteMetadata, RefusedNameAndLinkedTargetWriteNothing) {
  test::TempDir dir;
  EXPECT_EQ(installer::write_metadata(dir.path(), "../x", "b").error(), refused);
  // The link leads to a real file, so a write that followed it would show up as changed content.
  test::write_file(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "target");
  EXPECT_EQ(installer::write_metadata(dir.path(), "target", "b").error(), link);
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "untouched");
}

TEST(WriteMetadata, TargetWithoutParentFolder) {
  // An empty base joined with a bare file name has no parent folder, which gets its own message
  // instead of a system error.
  EXPECT_EQ(installer::write_metadata("", "file.json", "b").error(), "Chybí adresář");
}

TEST(WriteMetadata, ParentThatIsAFileFailsWithIoText) {
  test::TempDir dir;
  // A plain file stands where a folder is needed, so the parents of the target cannot be created.
  test::write_file(dir / "file", "x");
  auto written = installer::write_metadata(dir.path(), "file/inner.json", "b");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
}

struct SizeCase {
  std::size_t size;
  bool accepted;
};

class LocalJsonSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LocalJsonSizeTest, AcceptsUpTo32MiB) {
  test::TempDir dir;
  // A string document padded with spaces to the exact size.
  std::string bytes = "\"v\"";
  // JSON allows whitespace after the value, so padding changes the size but not the parsed result.
  bytes.resize(GetParam().size, ' ');
  test::write_file(dir / "versions/big.json", bytes);
  auto read = installer::local_json(dir.path(), "versions/big.json");
  if (GetParam().accepted) {
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "v");
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Příliš velká metadata: versions/big.json");
  }
}

// The limit is inclusive: 33,554,432 bytes are read and one byte more is refused.
INSTANTIATE_TEST_SUITE_P(Table, LocalJsonSizeTest,
    ::testing::Values(SizeCase{32 * 1024 * 1024, true}, SizeCase{32 * 1024 * 1024 + 1, false},
                      SizeCase{64 * 1024 * 1024, false}));

TEST(LocalJson, MissingFileNamesTheFile) {
  test::TempDir dir;
  auto read = installer::local_json(dir.path(), "versions/1.21.1.json");
  ASSERT_FALSE(read);
  // The message carries the relative name as passed in, not the temporary folder, so the text is
  // the same on every run.
  EXPECT_EQ(read.error(), "versions/1.21.1.json: No such file or directory (os error 2)");
}

TEST(LocalJson, ParseFailureIsTheReaderText) {
  test::TempDir dir;
  test::write_file(dir / "a.json", "{\"a\":1}\nx");
  EXPECT_EQ(installer::local_json(dir.path(), "a.json").error(), "trailing characters at line 2 column 1");
  EXPECT_EQ(installer::local_json(dir.path(), "../a.json").error(), refused);
}
}  // namespace
