/*
 * Runs the two functions that prepare a game folder for quick play, one for options.txt and one
 * for config/wover/client.json, against small files written into temporary folders. The accepted
 * cases compare the complete result byte for byte, so line ends, member order and indentation all
 * count. The refused cases also check that the original content survived the error. Each case
 * starts from a folder of its own, so nothing carries over between them.
 */
#include "ostrale/presets.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Tells whether a file was replaced, since writing a new file and renaming it over the old one
// gives the path another inode. The check is an EXPECT because ASSERT cannot be used in a function
// that returns a value. After a failed stat the result is 0.
ino_t inode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

struct OptionsCase {
  const char* name;
  std::optional<std::string> before;  // none: no file
  std::string after;
};

class QuickPlayOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(QuickPlayOptions, OnlyTheWholeOnboardingLineChanges) {
  const OptionsCase& c = GetParam();
  test::TempDir game;
  const fs::path file = game / "options.txt";
  if (c.before) test::write_file(file, *c.before);
  std::optional<ino_t> old_inode;
  // Taken before the call, as the old inode cannot be found once the file has been replaced.
  if (c.before) old_inode = inode(file);

  ASSERT_TRUE(installer::ostrale::prepare_quick_play_options(game.path()).has_value());
  EXPECT_EQ(test::read_file(file), c.after);
  // Applies only to cases whose expected text equals the input. A changed file may well get a new
  // inode.
  if (c.before && *c.before == c.after) {
    EXPECT_EQ(inode(file), *old_inode) << "an unchanged file is not rewritten";
  }
  // A second run must find nothing left to do, so preparing the folder before every launch does
  // not alter the file further.
  ASSERT_TRUE(installer::ostrale::prepare_quick_play_options(game.path()).has_value());
  EXPECT_EQ(test::read_file(file), c.after);
}

// Only a line that is exactly onboardAccessibility:true is changed, wherever and however often it
// occurs. A blank after the value makes it another line, and so does a carriage return with no
// newline after it, whereas \r\n counts as a line end and is kept. The setting is not added to an
// existing file that lacks it, even an empty one. Only a missing file is created with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickPlayOptions,
    ::testing::Values(
        OptionsCase{"missing", std::nullopt, "onboardAccessibility:false\n"},
        OptionsCase{"middle", "version:4325\nonboardAccessibility:true\nfov:0.0\n",
                    "version:4325\nonboardAccessibility:false\nfov:0.0\n"},
        OptionsCase{"windows_line_ends", "version:4325\r\nonboardAccessibility:true\r\nfov:0.0\r\n",
                    "version:4325\r\nonboardAccessibility:false\r\nfov:0.0\r\n"},
        OptionsCase{"last_line_without_end", "fov:0.0\nonboardAccessibility:true",
                    "fov:0.0\nonboardAccessibility:false"},
        OptionsCase{"blank_after_value", "onboardAccessibility:true \nfov:0.0\n",
                    "onboardAccessibility:true \nfov:0.0\n"},
        OptionsCase{"key_absent", "fov:0.0\ngamma:0.5", "fov:0.0\ngamma:0.5"},
        OptionsCase{"already_false", "onboardAccessibility:false\n", "onboardAccessibility:false\n"},
        OptionsCase{"lone_carriage_return", "onboardAccessibility:true\r", "onboardAccessibility:true\r"},
        OptionsCase{"every_occurrence", "onboardAccessibility:true\nx:1\nonboardAccessibility:true",
                    "onboardAccessibility:false\nx:1\nonboardAccessibility:false"},
        OptionsCase{"empty_file", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QuickPlayOptionsFailures, InvalidUtf8AndUnreadableFileAreIoErrors) {
  test::TempDir game;
  // The byte \xff cannot occur in UTF-8. The first line would normally be changed, so finding it
  // intact afterwards shows that nothing was written before the error.
  test::write_file(game / "options.txt", "onboardAccessibility:true\n\xff\n");
  auto bad = installer::ostrale::prepare_quick_play_options(game.path());
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(test::read_file(game / "options.txt"), "onboardAccessibility:true\n\xff\n");

  test::TempDir folder;
  // A directory stands where the file should be, so the path exists but cannot be read as text.
  fs::create_directory(folder / "options.txt");
  auto directory = installer::ostrale::prepare_quick_play_options(folder.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");

  test::TempDir linked;
  test::write_file(linked / "real.txt", "onboardAccessibility:true\n");
  // The link leads to a good file in the same folder and is refused all the same. The last check
  // shows that the target was not edited through it.
  fs::create_symlink(linked / "real.txt", linked / "options.txt");
  auto link = installer::ostrale::prepare_quick_play_options(linked.path());
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error(), "Symbolický odkaz v instalační cestě");
  EXPECT_EQ(test::read_file(linked / "real.txt"), "onboardAccessibility:true\n");
}

struct ModSettingsCase {
  const char* name;
  std::optional<std::string> before;
  std::string after;  // the file afterwards (before unchanged when equal)
};

class QuickPlayModSettings : public ::testing::TestWithParam<ModSettingsCase> {};

TEST_P(QuickPlayModSettings, WelcomeShownAndVersionCheckOff) {
  const ModSettingsCase& c = GetParam();
  test::TempDir game;
  // In the case without a file, not even the config folder exists, so the function has to create
  // both levels itself.
  const fs::path file = game / "config/wover/client.json";
  if (c.before) test::write_file(file, *c.before);
  ASSERT_TRUE(installer::ostrale::prepare_quick_play_mod_settings(game.path()).has_value());
  EXPECT_EQ(test::read_file(file), c.after);
}

// A welcome screen already marked true leaves the file as it is, even with the version check on.
// Otherwise both settings are written and the whole file is laid out again with sorted members and
// an indent of two: zeta, internal, alpha becomes alpha, general, internal, zeta. Unrelated values
// are kept, and the number 1 does not count as true.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickPlayModSettings,
    ::testing::Values(
        ModSettingsCase{"missing", std::nullopt,
                        "{\n  \"general\": {\n    \"check_for_new_versions\": false\n  },\n"
                        "  \"internal\": {\n    \"did_present_welcome_screen\": true\n  }\n}"},
        ModSettingsCase{"already_shown_keeps_general",
                        R"({"internal":{"did_present_welcome_screen":true},"general":{"check_for_new_versions":true}})",
                        R"({"internal":{"did_present_welcome_screen":true},"general":{"check_for_new_versions":true}})"},
        ModSettingsCase{"other_members_kept_sorted",
                        R"({"zeta":[1,2.5,"x"],"internal":{"did_present_welcome_screen":false,"b":1},"alpha":null})",
                        "{\n  \"alpha\": null,\n  \"general\": {\n    \"check_for_new_versions\": false\n  },\n"
                        "  \"internal\": {\n    \"b\": 1,\n    \"did_present_welcome_screen\": true\n  },\n"
                        "  \"zeta\": [\n    1,\n    2.5,\n    \"x\"\n  ]\n}"},
        ModSettingsCase{"shown_as_number_is_not_true", R"({"internal":{"did_present_welcome_screen":1}})",
                        "{\n  \"general\": {\n    \"check_for_new_versions\": false\n  },\n"
                        "  \"internal\": {\n    \"did_present_welcome_screen\": true\n  }\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModSettingsFailure {
  const char* name;
  std::string content;
  std::string message;
};

class QuickPlayModSettingsFailures : public ::testing::TestWithParam<ModSettingsFailure> {};

TEST_P(QuickPlayModSettingsFailures, FileIsLeftAlone) {
  const ModSettingsFailure& c = GetParam();
  test::TempDir game;
  // The file exists before the call, so the last check compares it with exactly what was written
  // here.
  const fs::path file = test::write_file(game / "config/wover/client.json", c.content);
  auto result = installer::ostrale::prepare_quick_play_mod_settings(game.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.message);
  EXPECT_EQ(test::read_file(file), c.content);
}

// A section that is absent gets created, but one that is present must be an object, and null is
// refused like a string or an array. Neither the root nor a section of the wrong type is replaced,
// since that would discard what the player had.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickPlayModSettingsFailures,
    ::testing::Values(ModSettingsFailure{"array", "[1]", "Invalid WorldWeaver client config"},
                      ModSettingsFailure{"internal_string", R"({"internal":"yes"})",
                                         "Invalid WorldWeaver client config section"},
                      ModSettingsFailure{"internal_null", R"({"internal":null})",
                                         "Invalid WorldWeaver client config section"},
                      ModSettingsFailure{"general_array", R"({"general":[]})",
                                         "Invalid WorldWeaver client config section"},
                      ModSettingsFailure{"not_json", "{", "EOF while parsing an object at line 1 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
