/*
 * Checks the runtime status report and the search for Java, which looks at the managed root,
 * JAVA_HOME, a locator tool and PATH. The fixture blanks those outside sources, and each test then
 * fills in only the ones it needs, with fake Java folders and small shell scripts. The
 * table-driven test at the end skips the search and gives java_info a Java with a chosen release
 * file.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "lib/runtime_status.hpp"
#include "platform/tools.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"
#include "world/seams.hpp"

namespace {
namespace fs = std::filesystem;

// A fake Java runtime: bin/java (any regular file) and an optional release file beside bin.
fs::path make_java(const fs::path& home, const std::optional<std::string>& release = std::nullopt) {
  fs::path java = test::write_file(home / "bin" / "java", "#!/bin/sh\n");
  fs::permissions(java, fs::perms::owner_all);
  if (release) test::write_file(home / "release", *release);
  return java;
}

fs::path write_script(const fs::path& path, const std::string& body) {
  // The fixture empties PATH, so script bodies have to keep to shell built-ins such as echo and
  // exit.
  test::write_file(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_.add(test::scoped_env("JAVA_HOME", std::nullopt));
    seams_.add(test::scoped_env("PATH", ""));
    seams_.add(test::scoped_env("HOME", (dir / "home").c_str()));
    seams_.add(test::scoped_tool(&platform::ToolPaths::java_home, dir / "no-such-java_home"));
    // The fourth column is the available space in blocks of 1024 bytes: 2048 blocks make the
    // 2097152 freeBytes expected in the report below.
    const fs::path df = write_script(dir / "df", "echo 'Filesystem 1024-blocks Used Available Capacity Mounted'\n"
                                                 "echo '/dev/x 100 50 2048 50% /'\n");
    seams_.add(test::scoped_tool(&platform::ToolPaths::df, df));
  }
  test::Seams seams_;
  test::TempDir dir;
  fs::path root() const { return dir / "runtime"; }
};

TEST_F(StatusTest, MissingRootReportsDefaultsWithEveryKeyInOrder) {
  lib::RuntimeStatus status = lib::status(root());
  // The text is compared whole, so key order, null values and the default of 4096 for ramMb are
  // all part of the contract.
  std::string expected = R"({"os":"macos","arch":"aarch64","root":")" + root().string() +
                         R"(","prepared":false,"java":null,"managedJava":false,"freeBytes":2097152,"ramMb":4096,)"
                         R"("installedVersion":null,"ostraleProfileReady":false,"managedOstraleReady":false})";
  EXPECT_EQ(support::compact(lib::to_json(status)), expected);
}

TEST_F(StatusTest, PreparedNeedsAllThreeFolders) {
  fs::create_directories(root() / "game");
  fs::create_directories(root() / "java");
  // A plain file under the right name must not count. It has to be removed before the folder can
  // be made in its place.
  test::write_file(root() / "downloads", "not a folder");
  EXPECT_FALSE(lib::status(root()).prepared);
  fs::remove(root() / "downloads");
  fs::create_directories(root() / "downloads");
  EXPECT_TRUE(lib::status(root()).prepared);
}

TEST_F(StatusTest, ManagedJavaWinsOverJavaHome) {
  // Both candidates are usable and carry different versions, so the result shows which one was
  // chosen: 21.0.5 can only come from the managed folder.
  make_java(root() / "java/temurin-21/Contents/Home", "JAVA_VERSION=\"21.0.5\"\n");
  make_java(dir / "other", "JAVA_VERSION=\"17\"\n");
  seams_.add(test::scoped_env("JAVA_HOME", (dir / "other").c_str()));
  auto java = lib::find_java(root());
  ASSERT_TRUE(java);
  EXPECT_EQ(java->source, "managed");
  EXPECT_EQ(java->version, "21.0.5");
  EXPECT_EQ(java->path, fs::canonical(root() / "java/temurin-21/Contents/Home/bin/java").string());
  EXPECT_TRUE(lib::status(root()).managed_java);
}

TEST_F(StatusTest, JavaHomeLinkedToSystemStubIsPassedOverForTheLocatorTool) {
  // The stub path must be replaced before the link is made, because the link target is read back
  // from platform::tools().
  seams_.add(test::scoped_tool(&platform::ToolPaths::java_stub, test::write_file(dir / "usr-bin-java", "stub")));
  fs::create_directories(dir / "stub/bin");
  fs::create_symlink(platform::tools().java_stub, dir / "stub/bin/java");
  seams_.add(test::scoped_env("JAVA_HOME", (dir / "stub").c_str()));
  make_java(dir / "located");
  // The blanks around the echoed path check that the tool's output is trimmed before it is used as
  // a folder.
  seams_.add(test::scoped_tool(&platform::ToolPaths::java_home,
                               write_script(dir / "java_home", "echo '  " + (dir / "located").string() + "  '\n")));
  auto java = lib::find_java(root());
  ASSERT_TRUE(java);
  EXPECT_EQ(java->source, "macOS");
}

TEST_F(StatusTest, LocatorToolFailingIsIgnoredEvenWithOutput) {
  make_java(dir / "located");
  // The printed folder holds a usable Java, so only the exit code of 1 can be the reason for
  // finding nothing.
  seams_.add(test::scoped_tool(&platform::ToolPaths::java_home,
                               write_script(dir / "java_home", "echo " + (dir / "located").string() + "\nexit 1\n")));
  EXPECT_FALSE(lib::find_java(root()));
}

TEST_F(StatusTest, PathTriesOnlyAbsoluteEntriesInOrder) {
  make_java(dir / "relative-home");
  fs::path good = make_java(dir / "abs");
  // The four entries are a relative folder, an empty one (between the two colons), an absolute
  // folder that does not exist, and the good one. The search has to get past the first three
  // without giving up.
  std::string path = "relative-home/bin::" + (dir / "missing").string() + ":" + good.parent_path().string();
  seams_.add(test::scoped_env("PATH", path.c_str()));
  auto java = lib::find_java(root());
  ASSERT_TRUE(java);
  EXPECT_EQ(java->source, "PATH");
  EXPECT_EQ(java->path, fs::canonical(good).string());
}

TEST_F(StatusTest, StubOnPathIsRejected) {
  fs::path stub_dir = dir / "usr-bin";
  // The file is named java and lies on PATH, so it is turned down for being the configured stub,
  // not for being absent.
  seams_.add(test::scoped_tool(&platform::ToolPaths::java_stub, test::write_file(stub_dir / "java", "stub")));
  seams_.add(test::scoped_env("PATH", stub_dir.c_str()));
  EXPECT_FALSE(lib::find_java(root()));
}

TEST_F(StatusTest, FolderNamedJavaIsRejected) {
  fs::create_directories(dir / "home-with-folder/bin/java");
  EXPECT_FALSE(lib::java_info(dir / "home-with-folder/bin/java", "PATH"));
}

// An empty release means that no release file is written; an empty version means that java_info
// must report none. The Java itself is still expected to be found in each case.
struct ReleaseCase {
  const char* name;
  std::optional<std::string> release;
  std::optional<std::string> version;
};

class ReleaseFileTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseFileTest, ReadsFirstVersionLine) {
  test::TempDir dir;
  fs::path java = make_java(dir / "jdk", GetParam().release);
  auto info = lib::java_info(java, "PATH");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, GetParam().version);
}

// An absent version and an empty one differ: a bare JAVA_VERSION= yields an empty string, while a
// leading blank, lower case or bytes that are not UTF-8 yield no version. Quotes and a trailing
// carriage return are stripped, and with two matching lines the first one counts, so 21 beats 17.
INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseFileTest,
    ::testing::Values(ReleaseCase{"quoted", "IMPLEMENTOR=\"x\"\nJAVA_VERSION=\"21.0.5\"\n", "21.0.5"},
                      ReleaseCase{"windows_line_ends", "JAVA_VERSION=\"17.0.1\"\r\nOS=mac\r\n", "17.0.1"},
                      ReleaseCase{"prefix_alone", "JAVA_VERSION=\n", ""},
                      ReleaseCase{"blank_before_prefix", " JAVA_VERSION=\"21\"\n", std::nullopt},
                      ReleaseCase{"first_of_two", "JAVA_VERSION=\"21\"\nJAVA_VERSION=\"17\"", "21"},
                      ReleaseCase{"lower_case_prefix", "java_version=\"21\"\n", std::nullopt},
                      ReleaseCase{"not_utf8", "JAVA_VERSION=\"\xff\"\n", std::nullopt},
                      ReleaseCase{"no_file", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
