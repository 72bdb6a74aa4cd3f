// The Java runtime's index choice, manifest reading and licence link rules, on the vendor's real index and on
// small manifests.
#include <gtest/gtest.h>

#include <string>

#include "ostrale/java.hpp"
#include "support/json.hpp"
#include "world/temp_dir.hpp"

namespace {
using installer::ostrale::java_legal_link;
using installer::ostrale::java_release;
using installer::ostrale::read_java_manifest;
using support::Json;

// Checks three rules that decide what the Java step may install: which index entry java_release
// picks, how read_java_manifest splits a manifest into files, directories and links, and which
// links java_legal_link resolves. The functions are called directly on JSON values or paths, and
// no download takes place. The vendor's index pins the real choice, while small builders make
// manifests and indexes that differ in one detail. The tables hold the expected value or the
// expected message, so the wording of errors is part of what is fixed.
Json real_index() {
  auto parsed = support::parse_json(test::read_file(BRIVEL_VENDOR_DIR "/mojang-java-runtime-all.json"));
  EXPECT_TRUE(parsed.has_value());
  return *parsed;
}

// One candidate of the index. The version name decides whether it is chosen, and the hash shows
// which one was, so entries in the same case get different hashes where it matters.
Json entry(const std::string& name, const std::string& sha1) {
  return {{"version", {{"name", name}, {"released", "2025-12-10T14:24:00+00:00"}}},
          {"manifest", {{"sha1", sha1}, {"size", 100}, {"url", "https://piston-meta.mojang.com/m/" + sha1}}}};
}

// Takes any JSON value rather than a list, so a case can also put an object where the array of
// entries belongs.
Json index_of(Json entries) { return {{"mac-os-arm64", {{"java-runtime-epsilon", std::move(entries)}}}}; }

TEST(JavaRelease, RealIndexChoosesTheEpsilonManifest) {
  auto chosen = java_release(real_index());
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(chosen->sha1, "5643d63e75d54da43c9501cdb1988530a9bc5d7f");
  EXPECT_EQ(chosen->manifest.at("url"),
            "https://piston-meta.mojang.com/v1/packages/5643d63e75d54da43c9501cdb1988530a9bc5d7f/manifest.json");
  EXPECT_EQ(chosen->manifest.at("size"), 103399);
}

TEST(JavaRelease, RealIndexWithoutTheArm64ComponentIsUnavailable) {
  Json index = real_index();
  // The platform itself stays in the index and just this component goes. The result must be a
  // refusal, with no other component taken in its place.
  index["mac-os-arm64"].erase("java-runtime-epsilon");
  auto chosen = java_release(index);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "Java 25 is unavailable");
}

struct ChoiceCase {
  const char* name;
  Json index;
  // Holds the hash of the chosen entry when chosen is true, and the error message otherwise.
  std::string sha1_or_message;
  bool chosen;
};

class JavaReleaseChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(JavaReleaseChoice, FirstTwentyFiveEntryOnly) {
  const ChoiceCase& c = GetParam();
  auto chosen = java_release(c.index);
  if (c.chosen) {
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(chosen->sha1, c.sha1_or_message);
  } else {
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error(), c.sha1_or_message);
  }
}

// Valid in length and digits, and different from each other, so a result tells which entry or
// which download it came from.
const std::string a40(40, 'a'), b40(40, 'b');

// An entry qualifies when its name is a string beginning with 25 and a dot: 24.0.2, 250.1, a bare
// 25 and the number 25.1 do not. The first one that qualifies is final. If its hash has 39 digits
// the whole choice fails, even with a sound 25.0.2 behind it. Hashes in upper case are accepted
// and returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, JavaReleaseChoice,
    ::testing::Values(
        ChoiceCase{"version_24_then_25", index_of({entry("24.0.2", a40), entry("25.0.1", b40)}), b40, true},
        ChoiceCase{"upper_case_hash", index_of({entry("25.0.1", std::string(40, 'F'))}), std::string(40, 'F'), true},
        ChoiceCase{"only_250", index_of({entry("250.1", a40)}), "Java 25 is unavailable", false},
        ChoiceCase{"only_25", index_of({entry("25", a40)}), "Java 25 is unavailable", false},
        ChoiceCase{"hash_39_before_sound_entry", index_of({entry("25.0.1", std::string(39, 'a')), entry("25.0.2", b40)}),
                   "Invalid Java manifest hash", false},
        ChoiceCase{"hash_not_hex", index_of({entry("25.0.1", std::string(39, 'a') + "g")}),
                   "Invalid Java manifest hash", false},
        ChoiceCase{"hash_missing", index_of({Json{{"version", {{"name", "25.0.1"}}}, {"manifest", {{"size", 1}}}}}),
                   "Chybí metadata: sha1", false},
        ChoiceCase{"name_not_string", index_of({Json{{"version", {{"name", 25.1}}}}, entry("25.1", a40)}), a40, true},
        ChoiceCase{"component_not_array", index_of(Json::object()), "Java 25 is unavailable", false},
        ChoiceCase{"empty_array", index_of(Json::array()), "Java 25 is unavailable", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file is offered raw and compressed, with different hashes, sizes and URLs. A reader that
// took the compressed one would report size 1 and the wrong URL.
Json file_entry(std::uint64_t size, const std::string& name, bool executable = false) {
  Json entry = {{"type", "file"},
                {"downloads",
                 {{"raw", {{"sha1", a40}, {"size", size}, {"url", "https://piston-data.mojang.com/v1/objects/" + name}}},
                  {"lzma", {{"sha1", b40}, {"size", 1}, {"url", "https://piston-data.mojang.com/lzma"}}}}}};
  // The key is left out instead of being set to false, so ordinary files also test that a missing
  // key means not executable.
  if (executable) entry["executable"] = true;
  return entry;
}

Json manifest_with(std::size_t files, std::uint64_t size_each) {
  Json list = Json::object();
  // Starting at 10000 gives names of equal length, so their text order is also their number order.
  // The first is f10000, which a case below changes by name, and 2001 files end at f12000.
  for (std::size_t i = 0; i < files; ++i) list["f" + std::to_string(10000 + i)] = file_entry(size_each, "f");
  return {{"files", list}};
}

TEST(JavaManifestRead, SortedPathsAndEveryKind) {
  // The java file is written before the folder containing it, and the four entries cover each
  // accepted type.
  Json manifest = {{"files",
                    {{"jre.bundle/Contents/Home/bin/java", file_entry(3, "java", true)},
                     {"jre.bundle/Contents/Home/bin", {{"type", "directory"}}},
                     {"jre.bundle/Contents/Home/lib/x", [] {
                        Json e = file_entry(4, "x");
                        // The text "true" is not the boolean true. The file is still listed for
                        // download but must not get into the executables.
                        e["executable"] = "true";
                        return e;
                      }()},
                     {"jre.bundle/Contents/Home/legal/java.sql/LICENSE",
                      {{"type", "link"}, {"target", "../java.base/LICENSE"}}}}}};
  auto read = read_java_manifest(manifest);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Two of the four entries are files. They come in path order, so bin/java is at 0 and lib/x at
  // 1.
  ASSERT_EQ(read->files.size(), 2u);
  EXPECT_EQ(read->files[0].path, "jre.bundle/Contents/Home/bin/java");
  EXPECT_EQ(read->files[0].size, 3u);
  EXPECT_EQ(read->files[0].url, "https://piston-data.mojang.com/v1/objects/java");
  EXPECT_EQ(read->files[1].path, "jre.bundle/Contents/Home/lib/x");
  EXPECT_EQ(read->executables, std::vector<std::string>{"jre.bundle/Contents/Home/bin/java"});
  EXPECT_EQ(read->directories, std::vector<std::string>{"jre.bundle/Contents/Home/bin"});
  ASSERT_EQ(read->links.size(), 1u);
  // The target is kept as written in the manifest; resolving it is the task of java_legal_link.
  EXPECT_EQ(read->links[0].target, "../java.base/LICENSE");
  // The type is also recorded by path, for directories too.
  EXPECT_EQ(read->types.at("jre.bundle/Contents/Home/bin"), "directory");
}

struct ManifestCase {
  const char* name;
  Json manifest;
  const char* message;  // "" when accepted
};

class JavaManifestLimits : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(JavaManifestLimits, RefusedBeforeAnythingIsFetched) {
  const ManifestCase& c = GetParam();
  auto read = read_java_manifest(c.manifest);
  // Made into a string first, because comparing the bare pointers would compare addresses and not
  // text.
  if (std::string(c.message).empty()) {
    EXPECT_TRUE(read.has_value()) << read.error();
  } else {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.message);
  }
}

// The limits are tested on both sides: 2000 entries pass, 2001 and 0 do not. For the size, 2 x
// 268435456 = 536870912 bytes is exactly 512 MiB and passes, and one byte more is refused. An
// unknown type refuses the whole manifest instead of being skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, JavaManifestLimits,
    ::testing::Values(
        ManifestCase{"entries_2000", manifest_with(2000, 1), ""},
        ManifestCase{"entries_2001", manifest_with(2001, 1), "Invalid Java manifest"},
        ManifestCase{"entries_0", Json{{"files", Json::object()}}, "Invalid Java manifest"},
        ManifestCase{"files_array", Json{{"files", Json::array({1})}}, "Java files are missing"},
        ManifestCase{"no_files", Json::object(), "Java files are missing"},
        ManifestCase{"exactly_512_mib", manifest_with(2, 268435456), ""},
        ManifestCase{"one_byte_more", [] {
                       Json m = manifest_with(2, 268435456);
                       // A third file of 1 byte brings the sum to 536870913, the smallest total
                       // that is too large.
                       m["files"]["z"] = file_entry(1, "z");
                       return m;
                     }(),
                     "Java distribution exceeds the size limit"},
        ManifestCase{"sizes_overflow", [] {
                       // Each size is the largest 64-bit value, so adding the second one
                       // overflows. The first alone is already far above 512 MiB, yet the expected
                       // message is the one for an invalid size, so the overflow is reported ahead
                       // of the limit.
                       Json m = manifest_with(2, 18446744073709551615ull);
                       return m;
                     }(),
                     "Invalid Java distribution size"},
        ManifestCase{"unknown_type", Json{{"files", {{"a", {{"type", "socket"}}}}}},
                     "Unrecognized entry in Java distribution"},
        ManifestCase{"type_missing", Json{{"files", {{"a", {{"target", "b"}}}}}}, "Chybí metadata: type"},
        ManifestCase{"link_without_target", Json{{"files", {{"a", {{"type", "link"}}}}}}, "Chybí metadata: target"},
        ManifestCase{"file_without_raw", Json{{"files", {{"a", {{"type", "file"}}}}}}, "Chybí metadata: url"},
        ManifestCase{"file_negative_size", [] {
                       Json m = manifest_with(1, 1);
                       // Replaces a valid size with a negative one. It is treated like a missing
                       // size and must not turn into a huge unsigned number.
                       m["files"]["f10000"]["downloads"]["raw"]["size"] = -1;
                       return m;
                     }(),
                     "Download size missing"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* name;
  const char* path;
  const char* target;
  // Which of the two it is depends on resolves, as in the table for the release choice.
  const char* result;  // resolved path, or the message
  bool resolves;
};

class JavaLegalLink : public ::testing::TestWithParam<LinkCase> {};

// A refused link gives an error and no path, so a caller cannot go on with a target that was
// turned down.
TEST_P(JavaLegalLink, OnlyLicenceFilesOfModules) {
  const LinkCase& c = GetParam();
  auto resolved = java_legal_link(c.path, c.target);
  if (c.resolves) {
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(*resolved, c.result);
  } else {
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), c.result);
  }
}

constexpr const char* legal = "jre.bundle/Contents/Home/legal/";

// A link must lie below the legal folder, inside a module folder, and point to an accepted file
// name in another module: java.sql/LICENSE with ../java.base/LICENSE gives java.base/LICENSE. The
// place is judged before the target, so a link in bin is refused even though it points at a
// licence. A target of ../LICENSE names no module, while ../../LICENSE has two dots where the
// module should be, which gives a different message. Deeper paths, an empty module and a dash in a
// module name are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, JavaLegalLink,
    ::testing::Values(
        LinkCase{"license", "jre.bundle/Contents/Home/legal/java.sql/LICENSE", "../java.base/LICENSE",
                 "jre.bundle/Contents/Home/legal/java.base/LICENSE", true},
        LinkCase{"cldr", "jre.bundle/Contents/Home/legal/jdk.localedata/cldr.md", "../java.base/cldr.md",
                 "jre.bundle/Contents/Home/legal/java.base/cldr.md", true},
        LinkCase{"assembly", "jre.bundle/Contents/Home/legal/java.xml/ASSEMBLY_EXCEPTION",
                 "../java.base/ASSEMBLY_EXCEPTION", "jre.bundle/Contents/Home/legal/java.base/ASSEMBLY_EXCEPTION", true},
        LinkCase{"additional", "jre.bundle/Contents/Home/legal/java.xml/ADDITIONAL_LICENSE_INFO",
                 "../java.base/ADDITIONAL_LICENSE_INFO",
                 "jre.bundle/Contents/Home/legal/java.base/ADDITIONAL_LICENSE_INFO", true},
        LinkCase{"bin_link", "jre.bundle/Contents/Home/bin/keytool", "../legal/java.base/LICENSE",
                 "Unexpected Java link outside the licences directory", false},
        LinkCase{"legal_folder_itself", "jre.bundle/Contents/Home/legal", "../x/LICENSE",
                 "Unexpected Java link outside the licences directory", false},
        LinkCase{"no_module", "jre.bundle/Contents/Home/legal/LICENSE", "../java.base/LICENSE",
                 "Invalid Java licence path", false},
        LinkCase{"absolute_target", "jre.bundle/Contents/Home/legal/java.sql/LICENSE", "/etc/passwd",
                 "Invalid Java licence link", false},
        LinkCase{"target_without_module", "jre.bundle/Contents/Home/legal/java.sql/LICENSE", "../LICENSE",
                 "Invalid Java licence target", false},
        LinkCase{"other_name", "jre.bundle/Contents/Home/legal/java.sql/LICENSE", "../java.base/COPYRIGHT",
                 "Unrecognized Java licence link", false},
        LinkCase{"unknown_name", "jre.bundle/Contents/Home/legal/java.sql/COPYRIGHT", "../java.base/COPYRIGHT",
                 "Unrecognized Java licence link", false},
        LinkCase{"dotdot_module", "jre.bundle/Contents/Home/legal/java.sql/LICENSE", "../../LICENSE",
                 "Unrecognized Java licence link", false},
        LinkCase{"nested_name", "jre.bundle/Contents/Home/legal/java.sql/x/LICENSE", "../java.base/x/LICENSE",
                 "Unrecognized Java licence link", false},
        LinkCase{"module_with_dash", "jre.bundle/Contents/Home/legal/java-sql/LICENSE", "../java.base/LICENSE",
                 "Unrecognized Java licence link", false},
        LinkCase{"empty_module", "jre.bundle/Contents/Home/legal//LICENSE", "../java.base/LICENSE",
                 "Unrecognized Java licence link", false}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
