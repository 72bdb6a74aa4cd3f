/*
 * Tests how the installer reads version documents for a Mac: which rules apply, where a Maven
 * coordinate lies on disk, which launch arguments are collected and which native jars are for
 * Intel. Tables of small JSON texts pin the edge cases and messages, and stored vendor documents
 * confirm that the same functions give the expected counts and paths on real data. System version
 * 14.5 is passed in throughout, so the expectations do not depend on the system that runs the
 * tests.
 */
#include "installer/metadata/rules.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {
using support::Json;

// The folder comes from a macro set by the build. The file is read in binary mode and handed to
// the parser unchanged; opening is not checked separately, so a wrong name reaches the parser as
// empty text.
Json vendor_document(const std::string& name) {
  std::ifstream in(std::string(BRIVEL_VENDOR_DIR) + "/" + name, std::ios::binary);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

struct RuleCase {
  // Becomes part of the test name, so it must be unique in its table and use only letters, digits
  // and underscores.
  const char* label;
  const char* entry;
  const char* version;
  // The expected verdict: true keeps the entry, false drops it.
  bool applies;
};
// Keeps failure output down to the label, where GoogleTest would otherwise dump the bytes of the
// struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }


class RuleVerdict : public testing::TestWithParam<RuleCase> {};

// Later rules override earlier ones. An allow for everyone followed by a disallow for osx gives
// false, and the reverse order gives true. If no rule matches, the entry is dropped.
TEST_P(RuleVerdict, MatchesTheLastMatchingRule) {
  const auto& c = GetParam();
  auto verdict = installer::rules(Json::parse(c.entry), c.version);
  ASSERT_TRUE(verdict.has_value()) << verdict.error();
  EXPECT_EQ(*verdict, c.applies);
}

// A missing rules member applies, an empty list does not. The arch and version values are patterns
// searched for in the text: "4\.5" is found inside 14.5, and "^10\.\d+$" is not. Both "^arm64$"
// and "^aarch64$" match, so either name for the processor works. A name that is not a string, or
// an os that is not an object, puts no condition on the rule. Features count as switched off: a
// required false matches, while true or the string "no" does not.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleVerdict,
    testing::Values(
        RuleCase{"no_rules", R"({"name":"a"})", "14.5", true},
        RuleCase{"not_an_object", R"("plain")", "14.5", true},
        RuleCase{"empty_rules", R"({"rules":[]})", "14.5", false},
        RuleCase{"lone_allow", R"({"rules":[{"action":"allow"}]})", "14.5", true},
        RuleCase{"allow_then_disallow_osx",
                 R"({"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]})", "14.5", false},
        RuleCase{"disallow_then_allow_osx",
                 R"({"rules":[{"action":"disallow"},{"action":"allow","os":{"name":"osx"}}]})", "14.5", true},
        RuleCase{"other_system", R"({"rules":[{"action":"allow","os":{"name":"windows"}}]})", "14.5", false},
        RuleCase{"numeric_os_name", R"({"rules":[{"action":"allow","os":{"name":7}}]})", "14.5", true},
        RuleCase{"os_not_object", R"({"rules":[{"action":"allow","os":"linux"}]})", "14.5", true},
        RuleCase{"arch_arm_found_in_arm64", R"({"rules":[{"action":"allow","os":{"arch":"arm"}}]})", "14.5", true},
        RuleCase{"arch_x86", R"({"rules":[{"action":"allow","os":{"arch":"x86"}}]})", "14.5", false},
        RuleCase{"arch_anchored_aarch64", R"({"rules":[{"action":"allow","os":{"arch":"^aarch64$"}}]})", "14.5",
                 true},
        RuleCase{"arch_anchored_arm64", R"({"rules":[{"action":"allow","os":{"arch":"^arm64$"}}]})", "14.5", true},
        RuleCase{"version_10_x", R"({"rules":[{"action":"allow","os":{"version":"^10\\.\\d+$"}}]})", "14.5",
                 false},
        RuleCase{"version_1_digit", R"({"rules":[{"action":"allow","os":{"version":"^1\\d"}}]})", "14.5", true},
        RuleCase{"version_inside_text", R"({"rules":[{"action":"allow","os":{"version":"4\\.5"}}]})", "14.5",
                 true},
        RuleCase{"osx_and_wrong_version",
                 R"({"rules":[{"action":"allow","os":{"name":"osx","version":"^13\\."}}]})", "14.5", false},
        RuleCase{"feature_true", R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}]})", "14.5",
                 false},
        RuleCase{"feature_false", R"({"rules":[{"action":"allow","features":{"is_demo_user":false}}]})", "14.5",
                 true},
        RuleCase{"feature_string", R"({"rules":[{"action":"allow","features":{"is_demo_user":"no"}}]})", "14.5",
                 false},
        RuleCase{"features_empty", R"({"rules":[{"action":"allow","features":{}}]})", "14.5", true},
        RuleCase{"os_fails_before_features",
                 R"({"rules":[{"action":"allow","os":{"name":"linux"},"features":{"a":false}}]})", "14.5", false},
        RuleCase{"unknown_members_ignored",
                 R"({"rules":[{"action":"allow","os":{"name":"osx","versionRange":{"max":"1"}},"x":1}]})", "14.5",
                 true}),
    [](const auto& info) { return std::string(info.param.label); });

struct RuleFailure {
  const char* label;
  const char* entry;
  // The complete expected error text, compared for equality.
  std::string message;
};
void PrintTo(const RuleFailure& c, std::ostream* os) { *os << c.label; }


class RuleRefusal : public testing::TestWithParam<RuleFailure> {};

TEST_P(RuleRefusal, FailsWithItsMessage) {
  const auto& c = GetParam();
  auto verdict = installer::rules(Json::parse(c.entry), "14.5");
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error(), c.message);
}

// A missing action, a numeric one and a rule that is not an object share one message. The action
// is case-sensitive, so "Allow" is refused. The last row shows that an earlier match does not end
// the checking: the unknown "deny" after it still fails the whole entry.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleRefusal,
    testing::Values(
        RuleFailure{"rules_not_array", R"({"rules":{"action":"allow"}})", "Neplatná pravidla"},
        RuleFailure{"missing_action", R"({"rules":[{"os":{"name":"osx"}}]})", "Chybí metadata: action"},
        RuleFailure{"numeric_action", R"({"rules":[{"action":1}]})", "Chybí metadata: action"},
        RuleFailure{"rule_not_object", R"({"rules":["allow"]})", "Chybí metadata: action"},
        RuleFailure{"capital_action", R"({"rules":[{"action":"Allow"}]})", "Neplatná akce pravidla"},
        RuleFailure{"features_array", R"({"rules":[{"action":"allow","features":[]}]})", "Neplatné features"},
        RuleFailure{"bad_action_after_match", R"({"rules":[{"action":"allow"},{"action":"deny"}]})",
                    "Neplatná akce pravidla"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Rules, BrokenPatternFailsEvenAfterAnEarlierMatch) {
  for (const char* field : {"arch", "version"}) {
    // The first rule already matches. The empty os object of the second is filled in by the loop,
    // once for each of the two pattern fields.
    Json entry = Json::parse(R"({"rules":[{"action":"allow"},{"action":"disallow","os":{}}]})");
    // An unclosed group is not a valid pattern.
    entry["rules"][1]["os"][field] = "(";
    auto verdict = installer::rules(entry, "14.5");
    ASSERT_FALSE(verdict.has_value()) << field;
    // Only the beginning is compared, because the rest of the text describes the particular
    // pattern.
    EXPECT_TRUE(verdict.error().starts_with("regex parse error:")) << verdict.error();
  }
}

TEST(Rules, RealVersionDocumentsSelectTheArmLibraries) {
  struct Expectation {
    const char* document;
    // Expected number of libraries that pass their rules, and how many of those are natives for
    // each processor. The counts belong to these exact documents and must be updated with them.
    std::size_t applying, arm64_natives, intel_natives;
  };
  // In the first document 63 libraries apply, of which 8 are arm64 natives and 7 Intel ones,
  // leaving 48 others.
  for (const auto& e : {Expectation{"mojang-1.21.1-82ba6501.json", 63, 8, 7},
                        Expectation{"mojang-1.20.4-779ab2f0.json", 58, 7, 7},
                        Expectation{"mojang-1.21.4-7a6a540b.json", 77, 8, 7},
                        Expectation{"mojang-26.2-c75d82e7.json", 83, 13, 12}}) {
    std::size_t applying = 0, arm = 0, intel = 0;
    const auto document = vendor_document(e.document);
    for (const auto& library : document["libraries"]) {
      auto verdict = installer::rules(library, "14.5");
      ASSERT_TRUE(verdict.has_value()) << verdict.error();
      if (!*verdict) continue;
      ++applying;
      const auto path = library["downloads"]["artifact"]["path"].get<std::string>();
      // Natives of other systems must already have been dropped by the rules.
      EXPECT_EQ(path.find("natives-linux"), std::string::npos) << path;
      EXPECT_EQ(path.find("natives-windows"), std::string::npos) << path;
      if (path.ends_with("-natives-macos-arm64.jar")) ++arm;
      // Intel jars pass the rules on an arm64 Mac as well, so the rules alone do not separate them
      // and this second test of the path is needed.
      if (installer::is_intel_native(path)) ++intel;
    }
    EXPECT_EQ(applying, e.applying) << e.document;
    EXPECT_EQ(arm, e.arm64_natives) << e.document;
    EXPECT_EQ(intel, e.intel_natives) << e.document;
  }
}

TEST(Coordinate, EveryVendorLibraryNameGivesItsArtifactPath) {
  // Counts the comparisons, so that empty library lists cannot make the test pass without checking
  // anything.
  std::size_t checked = 0;
  for (const char* name : {"mojang-1.21.1-82ba6501.json", "mojang-1.20.4-779ab2f0.json", "mojang-1.21.4-7a6a540b.json",
                           "mojang-26.2-c75d82e7.json"}) {
    const auto document = vendor_document(name);
    for (const auto& library : document["libraries"]) {
      auto path = installer::coordinate(library["name"].get<std::string>());
      ASSERT_TRUE(path.has_value()) << library["name"];
      // The document states the path itself, which makes it an independent reference for the
      // converted name.
      EXPECT_EQ(*path, library["downloads"]["artifact"]["path"].get<std::string>());
      ++checked;
    }
  }
  EXPECT_GT(checked, 400u);
}

TEST(Coordinate, FabricInstallerLibrariesConvert) {
  const auto installer_doc = vendor_document("fabric-loader-0.16.14-installer.json");
  for (const auto& library : installer_doc["libraries"]["common"]) {
    auto path = installer::coordinate(library["name"].get<std::string>());
    ASSERT_TRUE(path.has_value()) << library["name"];
    // Only the ending is checked in the loop; the complete form is pinned by the one coordinate
    // below.
    EXPECT_TRUE(path->ends_with(".jar"));
  }
  // The dots of the group turn into folders, while the version keeps its dots and plus sign, both
  // as a folder and inside the file name.
  EXPECT_EQ(*installer::coordinate("net.fabricmc:sponge-mixin:0.15.5+mixin.0.8.7"),
            "net/fabricmc/sponge-mixin/0.15.5+mixin.0.8.7/sponge-mixin-0.15.5+mixin.0.8.7.jar");
}

struct CoordinateCase {
  const char* name;
  const char* path;  // nullptr: refused
};
// The coordinate itself identifies the case in failure output.
void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.name; }


class CoordinatePath : public testing::TestWithParam<CoordinateCase> {};

// All refusals share one message, so the table needs no error text and a null path is enough to
// mark them.
TEST_P(CoordinatePath, ConvertsOrRefuses) {
  const auto& c = GetParam();
  auto path = installer::coordinate(c.name);
  if (c.path == nullptr) {
    ASSERT_FALSE(path.has_value()) << *path;
    EXPECT_EQ(path.error(), "Neplatná Maven souřadnice");
  } else {
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, c.path);
  }
}

// Dots split the group only: in "a.b:c.d:1.2_3" the group becomes a/b and c.d stays one folder. A
// fourth part is appended to the file name after a hyphen. Refused are fewer than three or more
// than four parts, empty parts, "." or ".." as a part, and characters such as a space, a slash,
// "@" or a letter outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, CoordinatePath,
    testing::Values(
        CoordinateCase{"net.fabricmc:fabric-loader:0.16.14", "net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar"},
        CoordinateCase{"org.lwjgl:lwjgl:3.3.3:natives-macos-arm64",
                       "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos-arm64.jar"},
        CoordinateCase{"a.b:c.d:1.2_3", "a/b/c.d/1.2_3/c.d-1.2_3.jar"},
        CoordinateCase{"a:b", nullptr}, CoordinateCase{"a:b:c:d:e", nullptr}, CoordinateCase{"a::c", nullptr},
        CoordinateCase{"a:b:..", nullptr}, CoordinateCase{".:b:c", nullptr}, CoordinateCase{"a:b c:1", nullptr},
        CoordinateCase{"a:b:1@zip", nullptr}, CoordinateCase{"a/b:c:1", nullptr}, CoordinateCase{"a:b:1:", nullptr},
        CoordinateCase{"", nullptr}, CoordinateCase{"a:b:\xc3\xa1", nullptr}));

TEST(LaunchArguments, RealDocumentKeepsOnlyTheMacArguments) {
  const auto doc = vendor_document("mojang-1.21.1-82ba6501.json");
  auto jvm = installer::launch_arguments(doc, "jvm", "14.5");
  ASSERT_TRUE(jvm.has_value()) << jvm.error();
  // The placeholders stay as written, since this step only selects arguments and does not fill in
  // values. The order matters too: "${classpath}" has to follow "-cp" directly.
  const std::vector<std::string> expected_jvm = {"-XstartOnFirstThread",
                                                 "-Djava.library.path=${natives_directory}",
                                                 "-Djna.tmpdir=${natives_directory}",
                                                 "-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}",
                                                 "-Dio.netty.native.workdir=${natives_directory}",
                                                 "-Dminecraft.launcher.brand=${launcher_name}",
                                                 "-Dminecraft.launcher.version=${launcher_version}",
                                                 "-cp",
                                                 "${classpath}"};
  EXPECT_EQ(*jvm, expected_jvm);
  auto game = installer::launch_arguments(doc, "game", "14.5");
  ASSERT_TRUE(game.has_value()) << game.error();
  // Has to stop the test on a mismatch, because the fixed index below relies on the size.
  ASSERT_EQ(game->size(), 22u);
  EXPECT_EQ(game->front(), "--username");
  EXPECT_EQ((*game)[13], "${auth_access_token}");
  EXPECT_EQ(game->back(), "${version_type}");
}

struct ArgumentCase {
  const char* label;
  const char* document;
  // Compared only when no message is expected, so the failure rows leave it empty.
  std::vector<std::string> expected;
  const char* message;  // nullptr: success
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }


// Each document is read for the "jvm" list, which is why one that holds only a "game" list counts
// as having no arguments.
class ArgumentList : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentList, CollectsOrFails) {
  const auto& c = GetParam();
  auto args = installer::launch_arguments(Json::parse(c.document), "jvm", "14.5");
  if (c.message == nullptr) {
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(*args, c.expected);
  } else {
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), c.message);
  }
}

// In order_kept plain strings and the values of applying entries merge in document order, giving a
// to e; a value may be one string or a list. An entry whose rules drop it is not asked for a
// value. In applying_without_value the first entry is dropped by its empty rules, and the second
// has no rules, therefore applies, and fails for lack of a value. An error from the rules is
// passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentList,
    testing::Values(
        ArgumentCase{"no_arguments", R"({"id":"x"})", {}, nullptr},
        ArgumentCase{"arguments_not_object", R"({"arguments":[1]})", {}, nullptr},
        ArgumentCase{"list_missing", R"({"arguments":{"game":[]}})", {}, nullptr},
        ArgumentCase{"list_not_array", R"({"arguments":{"jvm":"-X"}})", {}, "Neplatný seznam argumentů"},
        ArgumentCase{"order_kept",
                     R"({"arguments":{"jvm":["a",{"rules":[{"action":"allow"}],"value":["b","c"]},"d",{"value":"e"}]}})",
                     {"a", "b", "c", "d", "e"}, nullptr},
        ArgumentCase{"skipped_without_value", R"({"arguments":{"jvm":[{"rules":[{"action":"allow","os":{"name":"linux"}}]}]}})",
                     {}, nullptr},
        ArgumentCase{"applying_without_value", R"({"arguments":{"jvm":[{"rules":[]},{"x":1}]}})", {}, "Chybí argument"},
        ArgumentCase{"number_element", R"({"arguments":{"jvm":[5]}})", {}, "Chybí argument"},
        ArgumentCase{"non_string_in_value", R"({"arguments":{"jvm":[{"value":["a",1]}]}})", {}, "Neplatný argument"},
        ArgumentCase{"value_object", R"({"arguments":{"jvm":[{"value":{"a":1}}]}})", {}, "Neplatné argumenty"},
        ArgumentCase{"rule_failure_passes", R"({"arguments":{"jvm":[{"rules":"x","value":"a"}]}})", {},
                     "Neplatná pravidla"}),
    [](const auto& info) { return std::string(info.param.label); });

struct NativeCase {
  const char* path;
  // True when the path must be recognised as an Intel native.
  bool intel;
};
// The path serves as the label, so no separate name is needed.
void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.path; }


class IntelNative : public testing::TestWithParam<NativeCase> {};

TEST_P(IntelNative, RecognisesOnlyTheX86Jars) {
  EXPECT_EQ(installer::is_intel_native(GetParam().path), GetParam().intel) << GetParam().path;
}

// Both ends of the path decide: it must start with org/lwjgl/ and end with -natives-macos.jar. The
// arm64 and patch jars fail on the ending and the com/example one on the beginning. Nothing is
// required in between, so "org/lwjgl/-natives-macos.jar" still counts.
INSTANTIATE_TEST_SUITE_P(
    Natives, IntelNative,
    testing::Values(NativeCase{"org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar", true},
                    NativeCase{"org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos-arm64.jar", false},
                    NativeCase{"org/lwjgl/lwjgl-freetype/3.3.3/lwjgl-freetype-3.3.3-natives-macos-patch.jar", false},
                    NativeCase{"com/example/x-natives-macos.jar", false},
                    NativeCase{"org/lwjgl/-natives-macos.jar", true},
                    NativeCase{"org/lwjgl/", false}, NativeCase{"-natives-macos.jar", false}));
}  // namespace

namespace {
// Complements the exact list checked above for one document: here every stored version is checked
// by counts and by the arguments a launch depends on.
TEST(LaunchArguments, EveryVendorDocumentHasTheMacLaunchArguments) {
  struct Expectation {
    const char* document;
    // Expected number of collected elements, in which an option and its value count separately.
    std::size_t jvm, game;
  };
  for (const auto& e : {Expectation{"mojang-1.21.1-82ba6501.json", 9, 22}, Expectation{"mojang-1.20.4-779ab2f0.json", 9, 22},
                        Expectation{"mojang-1.21.4-7a6a540b.json", 9, 22}, Expectation{"mojang-26.2-c75d82e7.json", 11, 20}}) {
    const auto doc = vendor_document(e.document);
    auto jvm = installer::launch_arguments(doc, "jvm", "14.5");
    auto game = installer::launch_arguments(doc, "game", "14.5");
    // Both results are checked before either is dereferenced below.
    ASSERT_TRUE(jvm.has_value() && game.has_value()) << e.document;
    EXPECT_EQ(jvm->size(), e.jvm) << e.document;
    EXPECT_EQ(game->size(), e.game) << e.document;
    EXPECT_EQ(jvm->front(), "-XstartOnFirstThread") << e.document;
    // The position of the two placeholders may differ between versions, so only their presence is
    // required.
    EXPECT_NE(std::ranges::find(*jvm, "${classpath}"), jvm->end()) << e.document;
    EXPECT_NE(std::ranges::find(*game, "${auth_access_token}"), game->end()) << e.document;
    // Its presence would mean that an argument meant for another processor had passed the rules.
    EXPECT_EQ(std::ranges::find(*jvm, "-Xss1M"), jvm->end()) << "x86-only argument in " << e.document;
  }
}
}  // namespace
