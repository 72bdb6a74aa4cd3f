/*
 * Checks three pure functions without a server, clock or signature: the manifest reader, the rule
 * that joins host and port, and the slug rule. Reader tests compare whole manifests or exact error
 * texts, with most refusals made by editing one small valid document so that line and column can
 * be counted. The address and slug suites are tables around the limits of each rule.
 */
#include "installer/brivel/manifest.hpp"

#include <gtest/gtest.h>

#include "installer/brivel/launch_answer.hpp"
#include "world/catalog.hpp"
#include "support/json.hpp"

namespace {
using installer::brivel::parse_server_manifest;

// The mirror image of a SHA-512 entry: the first hash slot is empty and the second holds 64 hex
// digits, the length of a SHA-256.
const installer::ModEntry kMod{"lithium-0.14.jar", "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/lithium-0.14.jar",
                               std::nullopt, std::string(64, 'a'), 4096};

// A small vanilla document written out, so that the places of refusals can be counted by hand.
const std::string kSmall =
    R"({"slug":"b","host":"h.t","port":1,"kind":"vanilla","minecraftVersion":"26.3","version":"1","files":[],"expiresAt":9})";

// Replaces the first occurrence in a copy of kSmall. If the fragment is not there, find returns
// npos and replace throws, so a stale row fails instead of testing the unedited document.
std::string replaced(const std::string& from, const std::string& to) {
  std::string text = kSmall;
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(ServerManifestReader, ReadsEveryMemberOfAnObject) {
  auto read = parse_server_manifest(support::compact(test::modded_manifest("alpha-1", 1234, {kMod})));
  ASSERT_TRUE(read) << read.error();
  installer::brivel::ServerManifest expected{"alpha-1", "alpha-1.partners.test", 25565, "modded", "26.3",
                                             "fabric", "0.20.1", "2.1.0", {kMod}, 1234};
  EXPECT_EQ(*read, expected);
}

TEST(ServerManifestReader, ArrayOfTheTenValuesReadsTheSameAsTheObject) {
  auto object = test::modded_manifest("alpha-1", 1234, {kMod});
  support::OrderedJson array = support::OrderedJson::array();
  // The ordered type yields members in the order they were inserted. The array form has no names,
  // so each value is recognised by its position alone.
  for (const auto& [key, value] : object.items()) array.push_back(value);
  auto from_object = parse_server_manifest(support::compact(object));
  auto from_array = parse_server_manifest(support::compact(array));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, *from_object);

  // Absent loaders must be written as null to hold their places. Nine values end at the closing
  // bracket in column 47; a count other than ten is reported there, while a bad value such as -9
  // is reported where that value ends.
  const std::string nine = R"(["b","h.t",1,"vanilla","26.3",null,null,"1",[]])";
  EXPECT_EQ(parse_server_manifest(nine).error(),
            "invalid length 9, expected struct ServerManifest with 10 elements at line 1 column 47");
  const std::string eleven = R"(["b","h.t",1,"vanilla","26.3",null,null,"1",[],9,true])";
  EXPECT_EQ(parse_server_manifest(eleven).error(),
            "invalid length 11, expected struct ServerManifest with 10 elements at line 1 column 54");
  EXPECT_EQ(parse_server_manifest(R"(["b","h.t",1,"vanilla","26.3",null,null,"1",[],-9])").error(),
            "invalid value: integer `-9`, expected u64 at line 1 column 49");
}

TEST(ServerManifestReader, OptionalMembersAbsentOrNullAndUnknownMembersIgnored) {
  auto vanilla = test::vanilla_manifest("beta", 99);
  vanilla.erase("loader");
  vanilla.erase("loaderVersion");
  // An unknown member is skipped even when it holds a nested object. Entries in the files list are
  // stricter and refuse unknown names.
  vanilla["motd"] = {{"anything", true}};
  auto read = parse_server_manifest(support::compact(vanilla));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->loader, std::nullopt);
  EXPECT_EQ(read->loader_version, std::nullopt);
  EXPECT_TRUE(read->files.empty());
}

// A whole document and the exact refusal, position included, so changing kSmall shifts the
// expected columns.
struct ReaderCase {
  const char* name;
  std::string document;
  const char* error;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ServerManifestRefusal : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ServerManifestRefusal, FailsWithTheJsonReadersText) {
  auto read = parse_server_manifest(GetParam().document);
  ASSERT_FALSE(read) << GetParam().document;
  EXPECT_EQ(read.error(), GetParam().error);
}

// kSmall is 116 characters long. Removing the slug or files member takes away 11, so the missing
// field is reported at the closing brace in column 105. Bad values are reported where they end:
// the port value starts at column 33, so 65536 gives column 37 and -1 gives 34. A duplicate or
// unknown name is reported at its closing quote, before its value is read.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerManifestRefusal,
    ::testing::Values(
        ReaderCase{"DuplicateMember", R"({"slug":"beta","slug":"beta"})", "duplicate field `slug` at line 1 column 21"},
        ReaderCase{"MissingSlug", replaced(R"("slug":"b",)", ""), "missing field `slug` at line 1 column 105"},
        ReaderCase{"MissingFiles", replaced(R"("files":[],)", ""), "missing field `files` at line 1 column 105"},
        ReaderCase{"PortAbove16Bits", replaced(R"("port":1)", R"("port":65536)"),
                   "invalid value: integer `65536`, expected u16 at line 1 column 37"},
        ReaderCase{"NegativePort", replaced(R"("port":1)", R"("port":-1)"),
                   "invalid value: integer `-1`, expected u16 at line 1 column 34"},
        ReaderCase{"FractionalPort", replaced(R"("port":1)", R"("port":1.5)"),
                   "invalid type: floating point `1.5`, expected u16 at line 1 column 35"},
        ReaderCase{"PortAsString", replaced(R"("port":1)", R"("port":"1")"),
                   R"(invalid type: string "1", expected u16 at line 1 column 35)"},
        ReaderCase{"HostNull", replaced(R"("host":"h.t")", R"("host":null)"),
                   "invalid type: null, expected a string at line 1 column 23"},
        ReaderCase{"FileWithUnknownMember",
                   replaced(R"("files":[])", R"("files":[{"filename":"a.jar","url":"u","size":1,"extra":1}])"),
                   "unknown field `extra`, expected one of `filename`, `url`, `sha512`, `sha256`, `size` at line 1 "
                   "column 146"},
        ReaderCase{"FileWithNegativeSize",
                   replaced(R"("files":[])", R"("files":[{"filename":"a.jar","url":"u","size":-1}])"),
                   "invalid value: integer `-1`, expected u64 at line 1 column 139"},
        ReaderCase{"LoaderNumber", replaced(R"("version":"1")", R"("loader":7,"version":"1")"),
                   "invalid type: integer `7`, expected a string at line 1 column 87"},
        ReaderCase{"FileWithoutSize", replaced(R"("files":[])", R"("files":[{"filename":"a.jar","url":"u"}])"),
                   "missing field `size` at line 1 column 130"},
        ReaderCase{"FilesObject", replaced(R"("files":[])", R"("files":{})"),
                   "invalid type: map, expected a sequence at line 1 column 101"},
        ReaderCase{"NotARecord", "\"beta\"", R"(invalid type: string "beta", expected struct ServerManifest at line 1 column 6)"},
        ReaderCase{"NotJson", "{\"slug\":", "EOF while parsing a value at line 1 column 8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows that the unedited text is valid, so the refusals above come from their edits. It also
// shows that the reader checks form only: a one-letter slug and an expiry of 9 are accepted here
// and left to other checks.
TEST(ServerManifestReader, SmallDocumentReads) {
  auto read = parse_server_manifest(kSmall);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->expires_at, 9u);
}

struct AddressCase {
  std::string host;
  std::uint16_t port;
  const char* address;  // null: refused
};

class AddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRule, HostAndPort) {
  auto joined = installer::brivel::address(GetParam().host, GetParam().port);
  // A null address means refusal, and all refusals share one text whether the host or the port is
  // at fault.
  if (GetParam().address) {
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, GetParam().address);
  } else {
    ASSERT_FALSE(joined) << *joined;
    EXPECT_EQ(joined.error(), "Invalid server address");
  }
}

// Port 1 is the lowest accepted. A host needs a dot and may not contain an underscore, a space or
// a colon, so the joined text has exactly one colon, the one before the port.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressRule,
    ::testing::Values(AddressCase{"mc.example-1.net", 25565, "mc.example-1.net:25565"},
                      AddressCase{"Play.Example.NET", 1, "Play.Example.NET:1"},
                      AddressCase{"localhost", 25565, nullptr}, AddressCase{"mc_1.example.net", 25565, nullptr},
                      AddressCase{"mc.example.net", 0, nullptr}, AddressCase{"", 25565, nullptr},
                      AddressCase{"mc.example.net:1", 25565, nullptr}, AddressCase{"mc.exa mple.net", 25565, nullptr}));

TEST(AddressRule, LongestHostIs253Bytes) {
  // 249 letters and the four characters of ".net" make 253. The port is not counted, and the long
  // first label passes, so the limit tested is on the whole host.
  std::string host = std::string(249, 'a') + ".net";
  ASSERT_EQ(host.size(), 253u);
  EXPECT_EQ(installer::brivel::address(host, 7).value(), host + ":7");
  // One more letter makes 254 bytes, which is refused.
  EXPECT_FALSE(installer::brivel::address("a" + host, 7));
}

struct SlugCase {
  std::string slug;
  bool valid;
};

class SlugRule : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SlugRule, LengthAndCharacters) { EXPECT_EQ(installer::brivel::valid_slug(GetParam().slug), GetParam().valid); }

// Lengths 2 to 63 pass. A digit may come first and hyphens may be doubled or last, but a leading
// hyphen, capitals, underscores, dots, slashes and percent signs are refused, as is the empty
// slug.
INSTANTIATE_TEST_SUITE_P(Table, SlugRule,
                         ::testing::Values(SlugCase{"a", false}, SlugCase{"ab", true},
                                           SlugCase{std::string(63, 'a'), true}, SlugCase{std::string(64, 'a'), false},
                                           SlugCase{"Alpha", false}, SlugCase{"-alpha", false},
                                           SlugCase{"9-lives--server-", true}, SlugCase{"alpha_1", false},
                                           SlugCase{"alpha.net", false}, SlugCase{"al/../x", false},
                                           SlugCase{"al%2e", false}, SlugCase{"", false}));
}  // namespace
