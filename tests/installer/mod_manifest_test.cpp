/*
 * Tests the three parts of manifest handling apart from any network or disk: the validation rules,
 * the writer's exact output and the strict JSON reader. Small builders produce a manifest that is
 * valid for one pack line, and the table rows change a single detail to show which rule refuses it
 * and with which message. The URL and file name rules also have tables of their own. Reading and
 * validating are separate steps: the reader accepts documents that validation would refuse, such
 * as one with no files. Validation depends on process-wide pins, which the rules fixture replaces
 * for each test.
 */
#include "installer/mods/mod_manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "installer/mods/mod_pins.hpp"
#include "support/digest.hpp"
#include "world/digests.hpp"
#include "world/outcome.hpp"
#include "world/pins.hpp"

namespace {
using installer::ModEntry;
using installer::ModManifest;

// Has the shape of a lower-case sha256 and matches no pin, so an entry using it is judged by its
// form and its URL.
const std::string kHex64 = std::string(64, 'a');
const std::string kHex128 = std::string(128, 'b');
const std::string kPinnedMap = support::sha256_hex("world map 0.1.5");
const std::string kBlocked = support::sha256_hex("refused mod");
// 128 × 1024 × 1024 bytes, the largest size allowed for one file. Four such files give 536,870,912
// bytes, which is exactly the limit for a whole pack.
constexpr std::uint64_t kMiB128 = 134'217'728;

// Replaces the pins until the returned object goes away, so the caller has to keep it. Names in
// the loop are pinned to the digest of their own name, while version 0.1.5 gets kPinnedMap; the
// two therefore never share a digest, which CommunityPinOtherName needs.
test::Restore use_test_pins() {
  std::vector<installer::CommunityPin> community;
  for (const char* name : {"kormeda-client-0.1.0.jar", "kormeda-world-map-0.1.6.jar", "kormeda-world-map-0.1.7.jar",
                           "kormeda-world-map-0.1.8.jar", "kormeda-world-map-0.1.9.jar", "kormeda-world-map-0.1.14.jar"}) {
    community.push_back({name, support::sha256_hex(name)});
  }
  community.push_back({"kormeda-world-map-0.1.5.jar", kPinnedMap});
  // A community file whose pin is also refused: the refusal wins.
  community.push_back({"kormeda-legacy-items-0.1.0.jar", kBlocked});
  return test::use_mod_pins(kBlocked, std::move(community));
}

// Builds a repository URL of the accepted shape. The default project and version ids have eight
// letters or digits each, as the URL rule demands.
std::string modrinth(const std::string& last, const std::string& project = "AANobbMI", const std::string& version = "Xy12Zw34") {
  return "https://cdn.modrinth.com/data/" + project + "/versions/" + version + "/" + last;
}

// The fields are positional: name, URL, sha512, sha256, size. The two digests have the same type,
// so swapping them would compile and quietly change which rule a case tests.
ModEntry ostrale_file(const std::string& name, std::uint64_t size = 1000) {
  return {name, modrinth(name), std::nullopt, kHex64, size};
}

ModManifest ostrale_pack(std::vector<ModEntry> files) { return {"1.0.4", "26.3", "0.20.1", false, std::move(files)}; }

// A valid test-only pack: one file, a sha512 and no sha256. The file name contains a plus sign,
// which the URL may carry as "%2B" or as a plain "+"; the lower-case "%2b" is refused.
ModManifest test_only_pack(std::string last_segment = "fabric-api-0.116.1%2B1.21.1.jar") {
  ModEntry file{"fabric-api-0.116.1+1.21.1.jar", "https://cdn.modrinth.com/data/P7dR8mSH/versions/vtBTVr1F/" + last_segment,
                kHex128, std::nullopt, 2'000'000};
  return {std::string(installer::test_pack_version), "1.21.1", "0.16.14", true, {file}};
}

// A valid pack on the same game line without the test-only flag. Here the rules turn round: the
// URL is a path on the Core API that contains the pack version, the digest must be a sha256 alone,
// and a plus sign in the name has to appear as "%2B".
ModManifest versioned_test_pack(const std::string& filename, const std::string& url_name) {
  ModEntry file{filename, "/api/v1/game/artifacts/2.0.1/" + url_name, std::nullopt, kHex64, 5000};
  return {"2.0.1", "1.21.1", "0.16.14", false, {file}};
}

// The manifest is built by a function when the test runs, so a row can start from a valid pack and
// change one field.
struct RuleCase {
  const char* name;
  std::function<ModManifest()> manifest;
  const char* error;  // nullptr: accepted
};

// Used when the pack as a whole is refused: its version, game line, loader version, flag or number
// of files. A fault in a single file gives kBadEntry.
const char* kUnsupported = "Nepodporovaný modpack";
const char* kBadEntry = "Neplatná položka manifestu modů";
const char* kTooBig = "Modpack překračuje velikostní limit";

// The names mod-0.jar, mod-1.jar and so on stay distinct even when case is ignored, which the
// rules require. Between 1 and 64 files are accepted; 0 and 65 are not.
std::vector<ModEntry> many_files(int count, std::uint64_t size = 1000) {
  std::vector<ModEntry> files;
  for (int i = 0; i < count; ++i) files.push_back(ostrale_file("mod-" + std::to_string(i) + ".jar", size));
  return files;
}

// Varies the version in an otherwise valid pack. It must have three parts of one to eight digits
// without a leading zero, so "0.0.0" and "12345678.1.0" pass while "01.2.3" and "123456789.0.0" do
// not.
ModManifest with_version(std::string version) {
  auto m = ostrale_pack(many_files(1));
  m.version = std::move(version);
  return m;
}

// A one-file pack for the pinned files. On the Core API path, name and digest must both match one
// pin and the digest must not be refused. From the repository the name is not tied to a pin, so
// the same name with another digest is accepted there.
ModManifest community(std::string name, std::string digest, std::string url) {
  return ostrale_pack({{name, std::move(url), std::nullopt, std::move(digest), 4096}});
}

// The size rows show that the total is summed in file order and checked as it grows. In
// TotalCheckedBeforeLaterEntry five files of 128 MiB already make 640 MiB against a limit of 512,
// so kTooBig is returned before the bad name of the sixth is looked at. TotalOneByteOver gives the
// fifth file a size of 1, which is valid by itself and passes the limit by one byte. File counts
// come before entries: TestOnlyTwoFiles repeats a valid entry and is refused as a pack.
const RuleCase kRuleCases[] = {
    {"TestOnlyPlusEncoded", [] { return test_only_pack(); }, nullptr},
    {"TestOnlyPlusPlain", [] { return test_only_pack("fabric-api-0.116.1+1.21.1.jar"); }, nullptr},
    {"TestOnlyOtherLastSegment", [] { return test_only_pack("fabric-api-0.116.0+1.21.1.jar"); }, kBadEntry},
    {"TestOnlyLowerCaseEncoding", [] { return test_only_pack("fabric-api-0.116.1%2b1.21.1.jar"); }, kBadEntry},
    {"TestOnlyTwoFiles", [] { auto m = test_only_pack(); m.files.push_back(m.files[0]); return m; }, kUnsupported},
    {"TestOnlySha256Beside", [] { auto m = test_only_pack(); m.files[0].sha256 = kHex64; return m; }, kBadEntry},
    {"TestOnlyShortSha512", [] { auto m = test_only_pack(); m.files[0].sha512 = std::string(127, 'b'); return m; }, kBadEntry},
    {"TestOnlyOtherVersion", [] { auto m = test_only_pack(); m.version = "1.0.0"; return m; }, kUnsupported},
    {"TestOnlyOtherProject", [] { auto m = test_only_pack(); m.files[0].url = modrinth("fabric-api-0.116.1+1.21.1.jar", "P7dR8mSX", "vtBTVr1F"); return m; }, kBadEntry},
    {"TestOnlyOnOstraleLine", [] { auto m = ostrale_pack(many_files(1)); m.test_only = true; return m; }, kUnsupported},
    {"TestLineOtherFabric", [] { auto m = versioned_test_pack("a.jar", "a.jar"); m.fabric_version = "0.16.13"; return m; }, kUnsupported},
    {"UnknownLine", [] { auto m = ostrale_pack(many_files(1)); m.minecraft_version = "26.2"; return m; }, kUnsupported},
    {"NoFiles", [] { return ostrale_pack({}); }, kUnsupported},
    {"SixtyFourFiles", [] { return ostrale_pack(many_files(64)); }, nullptr},
    {"SixtyFiveFiles", [] { return ostrale_pack(many_files(65)); }, kUnsupported},
    {"VersionZeros", [] { return with_version("0.0.0"); }, nullptr},
    {"VersionEightDigits", [] { return with_version("12345678.1.0"); }, nullptr},
    {"VersionLeadingZero", [] { return with_version("01.2.3"); }, kUnsupported},
    {"VersionTwoParts", [] { return with_version("1.2"); }, kUnsupported},
    {"VersionFourParts", [] { return with_version("1.2.3.4"); }, kUnsupported},
    {"VersionNineDigits", [] { return with_version("123456789.0.0"); }, kUnsupported},
    {"VersionEmptyPart", [] { return with_version("1..3"); }, kUnsupported},
    {"VersionSign", [] { return with_version("+1.2.3"); }, kUnsupported},
    {"VersionedPlusEncoded", [] { return versioned_test_pack("sodium-0.6+mc1.21.1.jar", "sodium-0.6%2Bmc1.21.1.jar"); }, nullptr},
    {"VersionedPlusPlain", [] { return versioned_test_pack("sodium-0.6+mc1.21.1.jar", "sodium-0.6+mc1.21.1.jar"); }, kBadEntry},
    {"VersionedWithSha512", [] { auto m = versioned_test_pack("a.jar", "a.jar"); m.files[0].sha512 = kHex128; return m; }, kBadEntry},
    {"VersionedWithoutSha256", [] { auto m = versioned_test_pack("a.jar", "a.jar"); m.files[0].sha256.reset(); return m; }, kBadEntry},
    {"VersionedModrinthUrl", [] { auto m = versioned_test_pack("a.jar", "a.jar"); m.files[0].url = modrinth("a.jar"); return m; }, kBadEntry},
    {"NamesDifferInCase", [] { return ostrale_pack({ostrale_file("Sodium.jar"), ostrale_file("sodium.jar")}); }, kBadEntry},
    {"UpperCaseExtension", [] { return ostrale_pack({ostrale_file("sodium.JAR")}); }, kBadEntry},
    {"LargestFile", [] { return ostrale_pack(many_files(1, kMiB128)); }, nullptr},
    {"FileOneByteTooLarge", [] { return ostrale_pack(many_files(1, kMiB128 + 1)); }, kBadEntry},
    {"EmptyFile", [] { return ostrale_pack(many_files(1, 0)); }, kBadEntry},
    {"TotalAtLimit", [] { return ostrale_pack(many_files(4, kMiB128)); }, nullptr},
    {"TotalOneByteOver", [] { auto m = ostrale_pack(many_files(5, kMiB128)); m.files[4].size = 1; return m; }, kTooBig},
    {"TotalCheckedBeforeLaterEntry", [] { auto m = ostrale_pack(many_files(6, kMiB128)); m.files[5].filename = "bad name"; return m; }, kTooBig},
    {"OstraleUpperCaseSha256", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha256 = std::string(64, 'C'); return m; }, nullptr},
    {"OstraleUpperCaseSha256CoreUrl", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha256 = std::string(64, 'C'); m.files[0].url = "/kormeda/downloads/ostrale/mod-0.jar"; return m; }, kBadEntry},
    {"OstraleSha512", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha512 = kHex128; return m; }, kBadEntry},
    {"OstraleSha512Only", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha512 = kHex128; m.files[0].sha256.reset(); return m; }, kBadEntry},
    {"OstraleShortSha256", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha256 = std::string(63, 'a'); return m; }, kBadEntry},
    {"OstraleNonHexSha256", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha256 = std::string(63, 'a') + "g"; return m; }, kBadEntry},
    {"OstraleBlocked", [] { auto m = ostrale_pack(many_files(1)); m.files[0].sha256 = kBlocked; return m; }, kBadEntry},
    {"OstraleBlockedInCapitals", [] {
       auto m = ostrale_pack(many_files(1));
       // Capitals must not get round the refusal list. An upper-case sha256 is accepted from the
       // repository in OstraleUpperCaseSha256, so what fails here is the match with kBlocked, made
       // without regard to case.
       m.files[0].sha256 = test::upper_case(kBlocked);
       return m;
     }, kBadEntry},
    {"CommunityPinned", [] { return community("kormeda-world-map-0.1.5.jar", kPinnedMap, "/kormeda/downloads/ostrale/kormeda-world-map-0.1.5.jar"); }, nullptr},
    {"CommunityPinInCapitals", [] {
       // Differs from CommunityPinned only in the case of the digest, so a community pin is
       // matched exactly, unlike the refusal list.
       return community("kormeda-world-map-0.1.5.jar", test::upper_case(kPinnedMap), "/kormeda/downloads/ostrale/kormeda-world-map-0.1.5.jar");
     }, kBadEntry},
    {"CommunityOtherDigest", [] { return community("kormeda-world-map-0.1.5.jar", kHex64, "/kormeda/downloads/ostrale/kormeda-world-map-0.1.5.jar"); }, kBadEntry},
    {"CommunityNameOtherDigestFromRepository", [] { return community("kormeda-world-map-0.1.5.jar", kHex64, modrinth("kormeda-world-map-0.1.5.jar")); }, nullptr},
    {"CommunityPinOtherName", [] { return community("kormeda-world-map-0.1.6.jar", kPinnedMap, "/kormeda/downloads/ostrale/kormeda-world-map-0.1.6.jar"); }, kBadEntry},
    {"CommunityWrongPath", [] { return community("kormeda-world-map-0.1.5.jar", kPinnedMap, "/kormeda/downloads/kormeda-world-map-0.1.5.jar"); }, kBadEntry},
    {"CommunityPinAlsoBlocked", [] { return community("kormeda-legacy-items-0.1.0.jar", kBlocked, "/kormeda/downloads/ostrale/kormeda-legacy-items-0.1.0.jar"); }, kBadEntry},
    {"UnlistedNameOnCommunityPath", [] { return community("kormeda-extra-0.1.0.jar", kHex64, "/kormeda/downloads/ostrale/kormeda-extra-0.1.0.jar"); }, kBadEntry},
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ManifestRules : public ::testing::TestWithParam<RuleCase> {
 protected:
  // Held by the fixture so that the pins are in place before the manifest is validated and are put
  // back after each case.
  test::Restore pins_ = use_test_pins();
};

TEST_P(ManifestRules, Validate) {
  auto result = installer::validate_mod_manifest(GetParam().manifest());
  // A null error marks an accepted manifest and is passed on as an empty text.
  EXPECT_TRUE(test::has_outcome(result, GetParam().error ? GetParam().error : ""));
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestRules, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
  const char* url;
  bool accepted;
};

// The host is compared without regard to case and an explicit port 443 is allowed, but user info,
// another port, a query (even an empty one) and a fragment are refused. Both ids need exactly
// eight letters or digits, so "AANobbM" is too short and "Xy12Zw3_" has a wrong character. "%2B"
// is accepted as an escape, while "%2b" and "%20" are not. An extra segment, as from ".." or a
// final slash, breaks the fixed path shape.
const UrlCase kUrlCases[] = {
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", true},
    {"https://cdn.modrinth.com:443/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", true},
    {"https://CDN.Modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", true},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6%2Bmc1.21.jar", true},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6+mc1.21.jar", true},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6%2bmc1.21.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium%20x.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar?x=1", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar?", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar#top", false},
    {"https://cdn.modrinth.com:8443/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://user@cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://user:pw@cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"http://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com.evil.example/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar/", false},
    {"https://cdn.modrinth.com/data/AANobbM/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI-/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw3_/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/version/Xy12Zw34/sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/../sodium-0.6.jar", false},
    {"https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.zip", false},
    {"/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/sodium-0.6.jar", false},
    {"", false},
};

class RepositoryUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RepositoryUrl, Rule) { EXPECT_EQ(installer::ostrale_modrinth_url(GetParam().url), GetParam().accepted) << GetParam().url; }

INSTANTIATE_TEST_SUITE_P(Table, RepositoryUrl, ::testing::ValuesIn(kUrlCases));

struct NameCase {
  std::string name;
  bool accepted;
};

// A name starts with an ASCII letter or digit and ends in lower-case ".jar", with at least one
// character before it. The last two rows mark the length limit: 156 + 4 = 160 characters pass and
// 157 + 4 = 161 do not.
const NameCase kNameCases[] = {
    {"a.jar", true},
    {"A1+b-c_d.e.jar", true},
    {".jar", false},
    {"a.ja", false},
    {"_a.jar", false},
    {"-a.jar", false},
    {"+a.jar", false},
    {"a b.jar", false},
    {"a/b.jar", false},
    {"a.JAR", false},
    {"a.jar.zip", false},
    {"m\xc3\xa1p.jar", false},
    {std::string(156, 'x') + ".jar", true},
    {std::string(157, 'x') + ".jar", false},
};

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, Rule) { EXPECT_EQ(installer::mod_filename(GetParam().name), GetParam().accepted) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(Table, FileName, ::testing::ValuesIn(kNameCases));

// Compared as a whole, so key order, the two-space indent, the explicit null and the lack of a
// final line break are all part of the expected output.
constexpr const char* kWritten = R"({
  "version": "1.0.4",
  "minecraftVersion": "26.3",
  "fabricVersion": "0.20.1",
  "testOnly": false,
  "files": [
    {
      "filename": "a.jar",
      "url": "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/a.jar",
      "sha512": null,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "size": 1000
    }
  ]
})";

TEST(ManifestWriter, WritesDeclaredOrderWithNullDigests) {
  EXPECT_EQ(installer::write_mod_manifest(ostrale_pack({ostrale_file("a.jar")})), kWritten);
}

TEST(ManifestReader, ReadsWhatTheWriterWrites) {
  // One entry has just a sha256 and the other just a sha512, so a mix-up of the two in either the
  // writer or the reader would show.
  auto manifest = ostrale_pack({ostrale_file("a.jar"), {"b.jar", modrinth("b.jar"), kHex128, std::nullopt, 7}});
  auto read = installer::parse_mod_manifest(installer::write_mod_manifest(manifest));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, manifest);
}

// Leaving a digest out means the same as null. The URL "/x" would fail validation, which shows
// that the reader checks only the structure.
TEST(ManifestReader, MissingDigestsAreAbsent) {
  auto read = installer::parse_mod_manifest(
      R"({"version":"1.0.0","minecraftVersion":"26.3","fabricVersion":"0.20.1","testOnly":false,)"
      R"("files":[{"filename":"a.jar","url":"/x","size":3}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_EQ(read->files.size(), 1u);
  EXPECT_FALSE(read->files[0].sha256.has_value());
  EXPECT_FALSE(read->files[0].sha512.has_value());
  EXPECT_EQ(read->files[0].size, 3u);
}

// With a null error_part any refusal with a non-empty text will do; otherwise the text has to
// contain that part, usually the key at fault.
struct ReaderCase {
  const char* name;
  std::string text;
  const char* error_part;
};

// Joins the pieces without adding separators, so a non-empty header must end with a comma. An
// empty file gives an empty list, which the reader accepts.
std::string document(const std::string& header, const std::string& file) {
  return "{" + header + R"("files":[)" + file + "]}";
}

const std::string kHeader = R"("version":"1.0.0","minecraftVersion":"26.3","fabricVersion":"0.20.1","testOnly":false,)";
// Left without its closing brace so that a row can add another key, as in kFile + ,"size":4} for
// the duplicate.
const std::string kFile = R"({"filename":"a.jar","url":"/x","sha256":null,"size":3)";

// The reader is strict: unknown and repeated keys are errors at both levels, and values are not
// converted, so a size of "3", 1.5 or -1 is refused. MissingTestOnly shows that the flag has no
// default. TrailingValue follows a complete document with a second one.
const ReaderCase kReaderCases[] = {
    {"ExtraKeyInEntry", document(kHeader, kFile + R"(,"sha1":"00"})"), "sha1"},
    {"ExtraTopLevelKey", "{" + kHeader + R"("name":"x","files":[]})", "name"},
    {"DuplicateTopLevelKey", "{" + kHeader + R"("version":"2.0.0","files":[]})", nullptr},
    {"DuplicateEntryKey", document(kHeader, kFile + R"(,"size":4})"), nullptr},
    {"NegativeSize", document(kHeader, R"({"filename":"a.jar","url":"/x","size":-1})"), nullptr},
    {"FractionalSize", document(kHeader, R"({"filename":"a.jar","url":"/x","size":1.5})"), nullptr},
    {"SizeAsText", document(kHeader, R"({"filename":"a.jar","url":"/x","size":"3"})"), nullptr},
    {"MissingSize", document(kHeader, R"({"filename":"a.jar","url":"/x"})"), "size"},
    {"MissingUrl", document(kHeader, R"({"filename":"a.jar","size":3})"), "url"},
    {"DigestAsNumber", document(kHeader, R"({"filename":"a.jar","url":"/x","sha256":5,"size":3})"), nullptr},
    {"TestOnlyAsText", document(R"("version":"1.0.0","minecraftVersion":"26.3","fabricVersion":"0.20.1","testOnly":"false",)", "" ), nullptr},
    {"MissingTestOnly", document(R"("version":"1.0.0","minecraftVersion":"26.3","fabricVersion":"0.20.1",)", ""), "testOnly"},
    {"FilesAsObject", "{" + kHeader + R"("files":{}})", nullptr},
    {"EntryAsArray", document(kHeader, "[]"), nullptr},
    {"TrailingValue", document(kHeader, "") + " {}", nullptr},
    {"TopLevelArray", "[]", nullptr},
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ManifestReaderRefuses : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ManifestReaderRefuses, Document) {
  auto read = installer::parse_mod_manifest(GetParam().text);
  ASSERT_FALSE(read.has_value()) << GetParam().text;
  EXPECT_FALSE(read.error().empty());
  if (GetParam().error_part) {
    EXPECT_NE(read.error().find(GetParam().error_part), std::string::npos) << read.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ManifestReaderRefuses, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReader, TrailingWhiteSpaceAccepted) {
  auto read = installer::parse_mod_manifest(document(kHeader, "") + " \n\t");
  EXPECT_TRUE(read.has_value()) << read.error();
}
// Record-fit errors name their place like syntax errors do: after the key, after the value, after the object.
TEST(ManifestReader, RecordFitErrorsNameLineAndColumn) {
  const std::string head = "{\n  \"version\": \"1.0.0\",\n  \"minecraftVersion\": \"26.3\",\n  \"fabricVersion\": \"0.20.1\",\n";
  // 39 characters long, which fixes the expected columns: the key "sha1" with its quotes ends at
  // 39 + 6 = 45, the value in "size": -3 at 39 + 10 = 49, and the brace after "sha256": null at 39
  // + 15 = 54. Changing the spacing here shifts all three.
  const std::string entry = "    {\"filename\": \"a.jar\", \"url\": \"/x\", ";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {head + "  \"testOnly\": false,\n  \"files\": [\n" + entry + "\"sha1\": \"00\", \"size\": 3}\n  ]\n}",
       "unknown field `sha1`, expected one of `filename`, `url`, `sha512`, `sha256`, `size` at line 7 column 45"},
      {head + "  \"testOnly\": \"false\",\n  \"files\": []\n}",
       "invalid type: string \"false\", expected a boolean at line 5 column 21"},
      {head + "  \"testOnly\": false,\n  \"files\": [\n" + entry + "\"size\": -3}\n  ]\n}",
       "invalid value: integer `-3`, expected u64 at line 7 column 49"},
      {head + "  \"testOnly\": false,\n  \"files\": [\n" + entry + "\"sha256\": null}\n  ]\n}",
       "missing field `size` at line 7 column 54"},
      {head + "  \"files\": []\n}", "missing field `testOnly` at line 6 column 1"},
  };
  for (const auto& c : cases) {
    auto read = installer::parse_mod_manifest(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
}
}  // namespace
