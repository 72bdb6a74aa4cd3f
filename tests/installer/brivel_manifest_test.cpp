#include "installer/brivel/manifest.hpp"

#include <gtest/gtest.h>

#include "installer/brivel/launch_answer.hpp"
#include "world/catalog.hpp"
#include "support/json.hpp"

namespace {
using installer::brivel::parse_server_manifest;

const installer::ModEntry kMod{"lithium-0.14.jar", "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/lithium-0.14.jar",
                               std::nullopt, std::string(64, 'a'), 4096};

std::string with(support::OrderedJson manifest, const std::string& key, support::OrderedJson value) {
  manifest[key] = std::move(value);
  return support::compact(manifest);
}

std::string without(support::OrderedJson manifest, const std::string& key) {
  manifest.erase(key);
  return support::compact(manifest);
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
  for (const auto& [key, value] : object.items()) array.push_back(value);
  auto from_object = parse_server_manifest(support::compact(object));
  auto from_array = parse_server_manifest(support::compact(array));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, *from_object);

  auto short_array = array;
  short_array.erase(short_array.size() - 1);
  EXPECT_EQ(parse_server_manifest(support::compact(short_array)).error(),
            "invalid length 9, expected struct ServerManifest with 10 elements");
  auto long_array = array;
  long_array.push_back(1);
  EXPECT_EQ(parse_server_manifest(support::compact(long_array)).error(),
            "invalid length 11, expected struct ServerManifest with 10 elements");
}

TEST(ServerManifestReader, OptionalMembersAbsentOrNullAndUnknownMembersIgnored) {
  auto vanilla = test::vanilla_manifest("beta", 99);
  vanilla.erase("loader");
  vanilla.erase("loaderVersion");
  vanilla["motd"] = {{"anything", true}};
  auto read = parse_server_manifest(support::compact(vanilla));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->loader, std::nullopt);
  EXPECT_EQ(read->loader_version, std::nullopt);
  EXPECT_TRUE(read->files.empty());
}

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

const auto kVanilla = test::vanilla_manifest("beta", 99);

INSTANTIATE_TEST_SUITE_P(
    Table, ServerManifestRefusal,
    ::testing::Values(
        ReaderCase{"DuplicateMember", R"({"slug":"beta","slug":"beta"})", "duplicate field `slug` at line 1 column 21"},
        ReaderCase{"MissingSlug", without(kVanilla, "slug"), "missing field `slug`"},
        ReaderCase{"MissingVersion", without(kVanilla, "version"), "missing field `version`"},
        ReaderCase{"MissingFiles", without(kVanilla, "files"), "missing field `files`"},
        ReaderCase{"MissingExpiry", without(kVanilla, "expiresAt"), "missing field `expiresAt`"},
        ReaderCase{"PortAbove16Bits", with(kVanilla, "port", 65536), "invalid value: integer `65536`, expected u16"},
        ReaderCase{"NegativePort", with(kVanilla, "port", -1), "invalid value: integer `-1`, expected u16"},
        ReaderCase{"FractionalPort", with(kVanilla, "port", 25565.5),
                   "invalid type: floating point `25565.5`, expected u16"},
        ReaderCase{"PortAsString", with(kVanilla, "port", "25565"), R"(invalid type: string "25565", expected u16)"},
        ReaderCase{"NegativeExpiry", with(kVanilla, "expiresAt", -5), "invalid value: integer `-5`, expected u64"},
        ReaderCase{"HostNull", with(kVanilla, "host", nullptr), "invalid type: null, expected a string"},
        ReaderCase{"LoaderNumber", with(kVanilla, "loader", 1), "invalid type: integer `1`, expected a string"},
        ReaderCase{"FilesObject", with(kVanilla, "files", support::OrderedJson::object()),
                   "invalid type: map, expected a sequence"},
        ReaderCase{"FileWithUnknownMember",
                   with(kVanilla, "files",
                        support::OrderedJson::array({{{"filename", "a.jar"}, {"url", "u"}, {"size", 1}, {"extra", 1}}})),
                   "unknown field `extra`, expected one of `filename`, `url`, `sha512`, `sha256`, `size`"},
        ReaderCase{"FileWithoutSize",
                   with(kVanilla, "files", support::OrderedJson::array({{{"filename", "a.jar"}, {"url", "u"}}})),
                   "missing field `size`"},
        ReaderCase{"NotARecord", "\"beta\"", R"(invalid type: string "beta", expected struct ServerManifest)"},
        ReaderCase{"NotJson", "{\"slug\":", "EOF while parsing a value at line 1 column 8"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
  std::string host;
  std::uint16_t port;
  const char* address;  // null: refused
};

class AddressRule : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressRule, HostAndPort) {
  auto joined = installer::brivel::address(GetParam().host, GetParam().port);
  if (GetParam().address) {
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, GetParam().address);
  } else {
    ASSERT_FALSE(joined) << *joined;
    EXPECT_EQ(joined.error(), "Invalid server address");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressRule,
    ::testing::Values(AddressCase{"mc.example-1.net", 25565, "mc.example-1.net:25565"},
                      AddressCase{"Play.Example.NET", 1, "Play.Example.NET:1"},
                      AddressCase{"localhost", 25565, nullptr}, AddressCase{"mc_1.example.net", 25565, nullptr},
                      AddressCase{"mc.example.net", 0, nullptr}, AddressCase{"", 25565, nullptr},
                      AddressCase{"mc.example.net:1", 25565, nullptr}, AddressCase{"mc.exa mple.net", 25565, nullptr}));

TEST(AddressRule, LongestHostIs253Bytes) {
  std::string host = std::string(249, 'a') + ".net";
  ASSERT_EQ(host.size(), 253u);
  EXPECT_EQ(installer::brivel::address(host, 7).value(), host + ":7");
  EXPECT_FALSE(installer::brivel::address("a" + host, 7));
}

struct SlugCase {
  std::string slug;
  bool valid;
};

class SlugRule : public ::testing::TestWithParam<SlugCase> {};

TEST_P(SlugRule, LengthAndCharacters) { EXPECT_EQ(installer::brivel::valid_slug(GetParam().slug), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(Table, SlugRule,
                         ::testing::Values(SlugCase{"a", false}, SlugCase{"ab", true},
                                           SlugCase{std::string(63, 'a'), true}, SlugCase{std::string(64, 'a'), false},
                                           SlugCase{"Alpha", false}, SlugCase{"-alpha", false},
                                           SlugCase{"9-lives--server-", true}, SlugCase{"alpha_1", false},
                                           SlugCase{"alpha.net", false}, SlugCase{"al/../x", false},
                                           SlugCase{"al%2e", false}, SlugCase{"", false}));
}  // namespace
