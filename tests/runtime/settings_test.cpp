/*
 * Pins down how the memory setting is read from settings.json and written back. saved_ram turns
 * every problem in the table into the default of 4096, while parse_settings reports what is wrong,
 * and valid_ram_mb holds the range rule.
 */
#include <gtest/gtest.h>

#include "runtime/settings.hpp"
#include "world/temp_dir.hpp"

namespace {
struct SavedRamCase {
  const char* file;  // nullptr: no settings.json
  std::uint32_t expected;
};

class SavedRamTest : public ::testing::TestWithParam<SavedRamCase> {};

TEST_P(SavedRamTest, ValidStoredValueOrDefault) {
  test::TempDir root;
  // A null file leaves the folder empty, which is a different case from a settings.json with no
  // content.
  if (GetParam().file) test::write_file(root / "settings.json", GetParam().file);
  EXPECT_EQ(runtime::saved_ram(root.path()), GetParam().expected);
}

// Valid values run from 1024 to 32768 in steps of 512: 33280 is 65 * 512 and fails only on the
// upper limit, 4100 only on the step. A one-element array counts as the object form. Repeated keys
// are tolerated unless the key is the top-level ramMb, and 8192.0 is refused because it isn't
// written as an integer.
INSTANTIATE_TEST_SUITE_P(Table, SavedRamTest, ::testing::Values(
    SavedRamCase{"{\n  \"ramMb\": 8192\n}", 8192},
    SavedRamCase{R"({"ramMb":8192,"theme":"dark"})", 8192},
    SavedRamCase{R"({"ramMb":1024})", 1024},
    SavedRamCase{R"({"ramMb":32768})", 32768},
    SavedRamCase{"[6144]", 6144},
    SavedRamCase{" {\"ramMb\":2048} \n", 2048},
    SavedRamCase{R"({"ramMb":1000})", 4096},
    SavedRamCase{R"({"ramMb":33280})", 4096},
    SavedRamCase{R"({"ramMb":4100})", 4096},
    SavedRamCase{R"({"ramMb":-1})", 4096},
    SavedRamCase{R"({"ramMb":4096.5})", 4096},
    SavedRamCase{R"({"ramMb":8192.0})", 4096},
    SavedRamCase{R"({"ramMb":"8192"})", 4096},
    SavedRamCase{R"({"ramMb":8192,"ramMb":8192})", 4096},
    SavedRamCase{R"({"theme":"a","ramMb":8192,"theme":"b"})", 8192},
    SavedRamCase{R"({"ramMb":8192,"window":{"w":1,"w":2}})", 8192},
    SavedRamCase{R"({"x":1,"x":2,"ramMb":8192,"ramMb":2048})", 4096},
    SavedRamCase{R"({"window":{"ramMb":1,"ramMb":2},"ramMb":8192})", 8192},
    SavedRamCase{R"({"ramMb":4294967296})", 4096},
    SavedRamCase{R"({"ramMb":8192} x)", 4096},
    SavedRamCase{"[8192,1]", 4096},
    SavedRamCase{"[]", 4096},
    SavedRamCase{"{}", 4096},
    SavedRamCase{"", 4096},
    SavedRamCase{nullptr, 4096}));

TEST(SavedRam, UnreadableFileGivesTheDefault) {
  test::TempDir root;
  // A folder under the file's name exists but can't be read as a file.
  std::filesystem::create_directories(root / "settings.json");
  EXPECT_EQ(runtime::saved_ram(root.path()), 4096u);
  EXPECT_EQ(runtime::saved_ram(root / "missing-root"), 4096u);
}

TEST(Settings, ReaderNamesTheFault) {
  // Column 18 is the closing quote of the second ramMb key.
  EXPECT_EQ(runtime::parse_settings(R"({"ramMb":1,"ramMb":2})").error(), "duplicate field `ramMb` at line 1 column 18");
  EXPECT_EQ(runtime::parse_settings(R"({"a":0,"a":0,"ramMb":1,"ramMb":2})").error(), "duplicate field `ramMb`");
  EXPECT_EQ(runtime::parse_settings("{}").error(), "missing field `ramMb`");
  EXPECT_EQ(runtime::parse_settings(R"({"ramMb":-5})").error(), "invalid value: integer `-5`, expected u32");
  // The parser checks only that the number fits 32 bits; the range rule is applied later, by
  // saved_ram.
  EXPECT_EQ(runtime::parse_settings(R"({"ramMb":4294967295})").value().ram_mb, 4294967295u);
}

TEST(Settings, FileFormIsPrettyWithoutFinalNewline) {
  EXPECT_EQ(runtime::settings_text({.ram_mb = 6144}), "{\n  \"ramMb\": 6144\n}");
  EXPECT_EQ(runtime::parse_settings(runtime::settings_text({.ram_mb = 6144})).value().ram_mb, 6144u);
}

TEST(Settings, ValidRamRule) {
  // 1536 is no multiple of 1024, so it proves the step of 512.
  for (std::uint32_t ok : {1024u, 1536u, 4096u, 32768u}) EXPECT_TRUE(runtime::valid_ram_mb(ok)) << ok;
  for (std::uint32_t bad : {0u, 512u, 1023u, 1025u, 4100u, 32769u, 33280u}) EXPECT_FALSE(runtime::valid_ram_mb(bad)) << bad;
}
}  // namespace
