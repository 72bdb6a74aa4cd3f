/*
 * Checks how mod files on disk are compared with manifest entries, first one file at a time
 * through mod_verified and then a whole folder through mod_report. The single-file tests run from
 * a table whose rows supply an entry, a way to place something at the path and the expected
 * answer. The folder tests share a two-file pack in a temporary directory and look at three
 * results together: a status for each entry, the names that do not belong, and whether the folder
 * is complete. Completeness needs every entry verified and no unexpected name.
 */
#include "installer/mods/mod_files.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "mod_world.hpp"
#include "world/digests.hpp"

namespace {
namespace fs = std::filesystem;
using installer::ModEntry;
using installer::ModFileStatus;

const std::string kContent = "mod bytes\x00\x01 of a jar";

// Entry and placement are functions, so they run inside the test, once the temporary directory
// exists, and not while the table is being built.
struct CheckCase {
  const char* name;
  std::function<ModEntry()> entry;
  std::function<void(const fs::path& path)> place;
  bool verified;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

void write_content(const fs::path& path) { test::write_file(path, kContent); }

// Digests match in either letter case, and sha256 decides when both are present. An entry without
// a digest is never verified, even if the file is right. WrongDigest uses two contents of equal
// length ("x" against "y" at the end), so the size cannot give it away. A symbolic link is refused
// although its target has the correct bytes.
const CheckCase kCheckCases[] = {
    {"Sha256", [] { return modworld::sha256_entry("a.jar", kContent); }, write_content, true},
    {"Sha256UpperCase", [] { auto e = modworld::sha256_entry("a.jar", kContent); e.sha256 = test::upper_case(*e.sha256); return e; }, write_content, true},
    {"Sha512", [] { return modworld::sha512_entry("a.jar", kContent); }, write_content, true},
    {"Sha512UpperCase", [] { auto e = modworld::sha512_entry("a.jar", kContent); e.sha512 = test::upper_case(*e.sha512); return e; }, write_content, true},
    {"Sha256PreferredOverSha512", [] { auto e = modworld::sha256_entry("a.jar", kContent); e.sha512 = std::string(128, '0'); return e; }, write_content, true},
    {"NoDigest", [] { auto e = modworld::sha256_entry("a.jar", kContent); e.sha256.reset(); return e; }, write_content, false},
    {"WrongDigest", [] { return modworld::sha256_entry("a.jar", kContent + "x"); }, [](const fs::path& p) { test::write_file(p, kContent + "y"); }, false},
    {"OneByteLonger", [] { return modworld::sha256_entry("a.jar", kContent); }, [](const fs::path& p) { test::write_file(p, kContent + "!"); }, false},
    {"OneByteLongerSha512", [] { return modworld::sha512_entry("a.jar", kContent); }, [](const fs::path& p) { test::write_file(p, kContent + "!"); }, false},
    {"OneByteShorter", [] { return modworld::sha512_entry("a.jar", kContent); }, [](const fs::path& p) { test::write_file(p, kContent.substr(1)); }, false},
    {"SymbolicLinkToCorrectFile", [] { return modworld::sha256_entry("a.jar", kContent); },
     [](const fs::path& p) { write_content(p.parent_path() / "real.jar"); fs::create_symlink("real.jar", p); }, false},
    {"Directory", [] { return modworld::sha256_entry("a.jar", kContent); }, [](const fs::path& p) { fs::create_directories(p); }, false},
    {"Missing", [] { return modworld::sha256_entry("a.jar", kContent); }, [](const fs::path&) {}, false},
};

class ModCheck : public ::testing::TestWithParam<CheckCase> {
 protected:
  test::TempDir dir;
};

TEST_P(ModCheck, Verified) {
  auto path = dir / "a.jar";
  GetParam().place(path);
  EXPECT_EQ(installer::mod_verified(path, GetParam().entry()), GetParam().verified);
}

INSTANTIATE_TEST_SUITE_P(Table, ModCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FolderReport : public ::testing::Test {
 protected:
  // One entry per digest kind, so a complete report needs both to be checked.
  std::vector<ModEntry> files = {modworld::sha256_entry("a.jar", "alpha"), modworld::sha512_entry("b.jar", "beta")};
  test::TempDir dir;
  // Built from dir, so it must be declared after it. The folder itself is not created here, which
  // is what the missing-folder test relies on.
  fs::path mods = dir / "mods";

  void write_pack() { modworld::write_tree(mods, {{"a.jar", "alpha"}, {"b.jar", "beta"}}); }

  // Uses EXPECT because ASSERT cannot return from a function with a result; after a failure the
  // test goes on with an empty report.
  installer::ModpackReport report() {
    auto result = installer::mod_report(mods, files);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(installer::ModpackReport{});
  }
};

TEST_F(FolderReport, MissingFolderReportsEveryFileMissing) {
  auto r = report();
  EXPECT_EQ(r.statuses, (std::vector{ModFileStatus::missing, ModFileStatus::missing}));
  EXPECT_TRUE(r.unexpected.empty());
  EXPECT_FALSE(r.complete);
}

TEST_F(FolderReport, PackFilesAndReceiptAreComplete) {
  write_pack();
  // The receipt is the one unlisted name that is tolerated. Its content is not compared here: "{}"
  // describes no pack and the folder still counts as complete.
  test::write_file(mods / ".kormeda-receipt.json", "{}");
  auto r = report();
  EXPECT_EQ(r.statuses, (std::vector{ModFileStatus::verified, ModFileStatus::verified}));
  EXPECT_TRUE(r.unexpected.empty());
  EXPECT_TRUE(r.complete);
}

TEST_F(FolderReport, HiddenFileMakesItIncomplete) {
  write_pack();
  test::write_file(mods / ".DS_Store", "finder");
  auto r = report();
  EXPECT_EQ(r.unexpected, std::vector<std::string>{".DS_Store"});
  EXPECT_FALSE(r.complete);
}

TEST_F(FolderReport, StatusesFollowManifestOrder) {
  test::write_file(mods / "a.jar", "alphA");
  fs::create_directories(mods / "b.jar");
  files.push_back(modworld::sha256_entry("c.jar", "gamma"));
  write_content(mods / "target.jar");
  fs::create_symlink("target.jar", mods / "c.jar");
  files.push_back(modworld::sha256_entry("d.jar", "delta"));
  auto r = report();
  EXPECT_EQ(r.statuses, (std::vector{ModFileStatus::corrupt, ModFileStatus::blocked, ModFileStatus::blocked,
                                     ModFileStatus::missing}));
  EXPECT_EQ(r.unexpected, std::vector<std::string>{"target.jar"});
  EXPECT_FALSE(r.complete);
}

TEST_F(FolderReport, UnexpectedNamesSortedByBytesAndShownAsText) {
  write_pack();
  // Byte order puts '.' (0x2E) before capitals (0x41 on) and those before small letters (0x61 on),
  // and "b" before the longer "bad…". The byte 0xFF is not valid UTF-8, so that name is reported
  // with U+FFFD (EF BF BD) in its place.
  for (const char* name : {"b", "B.jar", ".x", "A.jar", "a.jar.bak", "bad\xff.jar"}) test::write_file(mods / name, "");
  auto r = report();
  EXPECT_EQ(r.unexpected, (std::vector<std::string>{".x", "A.jar", "B.jar", "a.jar.bak", "b", "bad\xEF\xBF\xBD.jar"}));
}

// The content is right and only the case of the name differs, so a.jar is missing and A.jar is
// unexpected. This needs a case-sensitive file system.
TEST_F(FolderReport, NamesCompareByteForByte) {
  modworld::write_tree(mods, {{"A.jar", "alpha"}, {"b.jar", "beta"}});
  auto r = report();
  EXPECT_EQ(r.statuses[0], ModFileStatus::missing);
  EXPECT_EQ(r.unexpected, std::vector<std::string>{"A.jar"});
}

TEST_F(FolderReport, FolderThatIsAFileFailsWithIoText) {
  test::write_file(mods, "not a folder");
  auto result = installer::mod_report(mods, files);
  ASSERT_FALSE(result.has_value());
  // 20 is ENOTDIR on Linux. A missing folder is an ordinary report, but a path of the wrong kind
  // is an error.
  EXPECT_NE(result.error().find("(os error 20)"), std::string::npos) << result.error();
}
}  // namespace
