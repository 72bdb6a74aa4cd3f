// Job lists of the game files, on the vendor's real 26.2 document and asset index and on small cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "installer/metadata/pins.hpp"
#include "ostrale/game.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "support/json.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
using installer::ostrale::asset_jobs;
using installer::ostrale::FileDownload;
using installer::ostrale::game_jobs;
using support::Json;

// Checks the download lists that game_jobs and asset_jobs build from parsed JSON, along with the
// library filter, the Fabric profile check and the reading of the macOS version. Vendor documents,
// loaded by name from a folder fixed at build time, pin exact counts, order and byte totals, while
// small hand-made documents isolate one rule or one refusal each. Library rules can depend on the
// macOS version, so the game job tests run on a fixture that points the shared tool table at a
// fake program. Failure tables compare the whole error text, so rewording a message breaks them.
Json vendor(const char* name) {
  auto parsed = support::parse_json(test::read_file(std::string(BRIVEL_VENDOR_DIR "/") + name));
  EXPECT_TRUE(parsed.has_value()) << name;
  return *parsed;
}

// A profile whose library list is empty adds no jobs, which leaves the game document's own jobs to
// be counted alone.
const Json no_fabric = {{"libraries", Json::array()}};
// Shared by the small documents so that the client job succeeds and a test gets as far as the part
// it is about.
const Json client_download = {{"sha1", std::string(40, 'b')}, {"size", 2}, {"url", "https://x/client.jar"}};

// The tool table's sw_vers is a fake answering `macos` for each test and restored after it.
class MacVersion : public ::testing::Test {
 protected:
  // The table is copied before answer() changes it; in the other order the saved copy would
  // already hold the fake path.
  void SetUp() override {
    saved_ = platform::tools();
    answer("14.5", 0);
  }
  // The table outlives the fixture, so without this a later test would run a program from this
  // test's folder.
  void TearDown() override { platform::tools() = saved_; }
  // Writes the same script path each time, so a test may call it again to change the answer
  // between two calls. A status other than 0 makes the program fail even though it still prints a
  // version.
  void answer(const std::string& macos, int status) {
    platform::tools().sw_vers = dir_ / "sw_vers";
    test::write_executable(platform::tools().sw_vers, test::fake_program(macos, "", status));
  }

  test::TempDir dir_;

 private:
  platform::ToolPaths saved_;
};

using Fields = std::tuple<std::string, std::string, std::string, std::optional<std::uint64_t>>;

// Builds the same tuple type as fields(), so one comparison covers path, URL, digest and size
// together. A size of nullopt stands for a download whose size is not known.
Fields job(std::string path, std::string url, std::string digest, std::optional<std::uint64_t> size) {
  return {std::move(path), std::move(url), std::move(digest), size};
}
Fields fields(const FileDownload& download) {
  return {download.path, download.url, download.digest, download.size};
}

using GameJobs = MacVersion;

TEST_F(GameJobs, RealDocumentKeepsArm64AndSkipsOtherPlatforms) {
  const Json version = vendor("mojang-26.2-c75d82e7.json");
  // The document goes in with an empty profile, so the 74 jobs add up as 1 client + 71 libraries +
  // 1 asset index + 1 log config.
  auto jobs = game_jobs(version, no_fabric);
  ASSERT_TRUE(jobs.has_value()) << jobs.error();
  // The client, 71 libraries that apply to an ARM64 Mac once the 12 x86 LWJGL natives are left out, then index
  // and log config.
  ASSERT_EQ(jobs->size(), 74u);
  // The version in this path does not come from the document: the small documents below carry no
  // version id and give the same path.
  EXPECT_EQ(jobs->front().path, "versions/26.3/26.3.jar");
  auto has = [&](const std::string& path) {
    return std::ranges::any_of(*jobs, [&](const FileDownload& job) { return job.path == path; });
  };
  // The same library is offered for both Mac architectures and must yield the ARM64 jar alone. The
  // Linux jar is refused as well, being meant for another platform.
  EXPECT_TRUE(has("libraries/org/lwjgl/lwjgl-glfw/3.4.1/lwjgl-glfw-3.4.1-natives-macos-arm64.jar"));
  EXPECT_FALSE(has("libraries/org/lwjgl/lwjgl-glfw/3.4.1/lwjgl-glfw-3.4.1-natives-macos.jar"));
  EXPECT_FALSE(has("libraries/org/lwjgl/lwjgl-freetype/3.4.1/lwjgl-freetype-3.4.1-natives-linux.jar"));
  EXPECT_TRUE(has("libraries/com/mojang/jtracy/1.0.37/jtracy-1.0.37-natives-macos.jar"))
      << "only LWJGL's x86 natives are left out";
  // The index is second from the end because the log config follows it. In a document without a
  // logging part the index is the last job.
  const FileDownload& index = (*jobs)[jobs->size() - 2];
  EXPECT_EQ(fields(index), (job("assets/indexes/32.json",
                        "https://piston-meta.mojang.com/v1/packages/773791767c043b4f9493b50c54257619cecb08a4/32.json",
                        "773791767c043b4f9493b50c54257619cecb08a4", 586366)));
  EXPECT_EQ(jobs->back().path, "assets/log_configs/client-1.21.2.xml");
  EXPECT_EQ(jobs->back().size, 1073u);
}

// Profile entries have no ready path, so it is built from the Maven coordinate:
// net.fabricmc:fabric-loader:0.20.1 turns into
// net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar. The dots of the group become
// slashes, those of the name and version stay.
TEST_F(GameJobs, FabricLibraries) {
  installer::Pins pins = installer::built_in_pins();
  // The pin differs on purpose from the digest in the profile, 64 times c against 64 times d. The
  // job must carry the c digest, which shows that the pin overrides what the profile says about
  // the loader.
  pins.fabric_loader_0_20_1 = std::string(64, 'c');
  // The result is kept in a named variable because an unnamed temporary would be destroyed at the
  // end of this statement.
  auto pinned = test::scoped_pins(pins);
  Json version = {{"downloads", {{"client", client_download}}},
                  {"libraries", Json::array()},
                  {"assetIndex", {{"id", "32"}, {"sha1", std::string(40, 'a')}, {"size", 1}, {"url", "https://x/32"}}}};
  // The entries vary in how the base URL ends, with two slashes, one or none; the checks below
  // expect a single slash at the join for the first two. The last entry also has a negative size
  // and a disallow rule, neither of which may stop its job.
  Json profile = {{"libraries",
                   {{{"name", "net.fabricmc:fabric-loader:0.20.1"},
                     {"url", "https://maven.fabricmc.net//"},
                     {"sha256", std::string(64, 'd')},
                     {"size", 10}},
                    {{"name", "org.ow2.asm:asm:9.9"}, {"url", "https://maven.fabricmc.net/"}, {"sha256", "e1"}},
                    {{"name", "net.fabricmc:intermediary:26.3"},
                     {"url", "https://maven.fabricmc.net"},
                     {"sha256", "e2"},
                     {"size", -4},
                     {"rules", {{{"action", "disallow"}}}}}}}};
  auto jobs = game_jobs(version, profile);
  ASSERT_TRUE(jobs.has_value()) << jobs.error();
  ASSERT_EQ(jobs->size(), 5u) << "profile libraries take no rules";
  // With the client gone, positions 0 to 2 match the three profile entries and position 3 is the
  // asset index.
  jobs->erase(jobs->begin());
  EXPECT_EQ(fields((*jobs)[0]), job("libraries/net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar",
                            "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar",
                            std::string(64, 'c'), 10));
  EXPECT_EQ((*jobs)[1].url, "https://maven.fabricmc.net/org/ow2/asm/asm/9.9/asm-9.9.jar");
  // A profile library may lack a size, and a negative one counts as lacking. The game's own
  // artifacts are stricter: there a missing size refuses the whole list.
  EXPECT_EQ((*jobs)[1].size, std::nullopt);
  EXPECT_EQ((*jobs)[2].size, std::nullopt);
  EXPECT_EQ((*jobs)[3].path, "assets/indexes/32.json");
}

// The name also becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct JobFailure {
  const char* name;
  Json version;
  Json profile;
  const char* message;
};

// The pattern ^14\. accepts 14.5 and not 15.3.1. The version changes between calls within one
// test, so this also shows that an earlier answer is not remembered.
TEST_F(GameJobs, LibraryRulesReadTheMacVersionFromSwVers) {
  Json version = {{"downloads", {{"client", client_download}}},
                  {"libraries",
                   {{{"downloads", {{"artifact", {{"path", "a/sonoma.jar"}, {"sha1", std::string(40, 'c')},
                                                  {"size", 3}, {"url", "https://x/sonoma.jar"}}}}},
                     {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}, {"version", "^14\\."}}}}}}}}},
                  {"assetIndex", {{"id", "32"}, {"sha1", std::string(40, 'a')}, {"size", 1}, {"url", "https://x/32"}}}};
  // A refusal comes back as a list holding just the message, so success and failure are compared
  // in the same way.
  auto paths = [&] {
    std::vector<std::string> listed;
    auto jobs = game_jobs(version, no_fabric);
    if (!jobs) return std::vector<std::string>{jobs.error()};
    for (const FileDownload& download : *jobs) listed.push_back(download.path);
    return listed;
  };
  EXPECT_EQ(paths(), (std::vector<std::string>{"versions/26.3/26.3.jar", "libraries/a/sonoma.jar",
                                               "assets/indexes/32.json"}));
  // A rule that does not match drops its library quietly; the remaining jobs are still listed.
  answer("15.3.1", 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{"versions/26.3/26.3.jar", "assets/indexes/32.json"}));
  // The program prints a matching version but exits with 1. The whole list is refused, since
  // leaving out the library would hide that its rule could not be decided.
  answer("14.5", 1);
  EXPECT_EQ(paths(), std::vector<std::string>{"macOS version could not be determined"});
}

// MacVersion is already a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class GameJobFailures : public MacVersion, public ::testing::WithParamInterface<JobFailure> {};

TEST_P(GameJobFailures, Message) {
  auto jobs = game_jobs(GetParam().version, GetParam().profile);
  ASSERT_FALSE(jobs.has_value());
  EXPECT_EQ(jobs.error(), GetParam().message);
}

// Everything around the library is complete, so a refusal comes from the library itself, from the
// profile, or from what the caller adds afterwards.
Json with_library(Json library) {
  return {{"downloads", {{"client", client_download}}},
          {"libraries", {std::move(library)}},
          {"assetIndex", {{"id", "1"}, {"sha1", std::string(40, 'a')}, {"size", 1}, {"url", "https://x/1"}}}};
}

// Where several fields are missing, the expected message fixes which one is noticed first: path
// before sha1 and size for an artifact, sha256 before url for a Fabric library. A library with a
// name and nothing else is accepted, which lets the Fabric cases fail in the profile instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameJobFailures,
    ::testing::Values(
        JobFailure{"no_client", Json::object(), no_fabric, "Chybí metadata: url"},
        JobFailure{"no_libraries", Json{{"downloads", {{"client", client_download}}}}, no_fabric,
                   "Chybí seznam: libraries"},
        JobFailure{"artifact_without_path", with_library({{"downloads", {{"artifact", {{"url", "u"}}}}}}), no_fabric,
                   "Chybí metadata: path"},
        JobFailure{"artifact_without_size",
                   with_library({{"downloads", {{"artifact", {{"path", "a/b.jar"}, {"url", "u"}, {"sha1", "s"}}}}}}),
                   no_fabric, "Download size missing"},
        JobFailure{"bad_rules", with_library({{"rules", "allow"}}), no_fabric, "Neplatná pravidla"},
        JobFailure{"fabric_without_sha256", with_library({{"name", "x"}}),
                   Json{{"libraries", {{{"name", "a:b:1"}, {"url", "https://m"}}}}}, "Chybí metadata: sha256"},
        JobFailure{"fabric_without_sha256_and_url", with_library({{"name", "x"}}),
                   Json{{"libraries", {{{"name", "a:b:1"}}}}}, "Chybí metadata: sha256"},
        JobFailure{"fabric_bad_name", with_library({{"name", "x"}}),
                   Json{{"libraries", {{{"name", "a:b"}, {"url", "https://m"}, {"sha256", "s"}}}}},
                   "Neplatná Maven souřadnice"},
        JobFailure{"no_asset_index", Json{{"downloads", {{"client", client_download}}}, {"libraries", Json::array()}},
                   no_fabric, "Chybí metadata: id"},
        JobFailure{"log_without_id", [] {
                     // The asset index in this document has an id, so the message about a missing
                     // id must come from the log config, although it reads the same as in the case
                     // above.
                     Json v = with_library({{"name", "x"}});
                     v["logging"] = {{"client", {{"file", {{"sha1", "s"}}}}}};
                     return v;
                   }(),
                   no_fabric, "Chybí metadata: id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssetJobs, RealIndexOneJobPerDistinctHashInHashOrder) {
  auto jobs = asset_jobs(vendor("mojang-assets-17-e5cb391a.json"));
  ASSERT_TRUE(jobs.has_value()) << jobs.error();
  // 3911 - 3888 = 23 names add no job of their own because their object is already listed.
  ASSERT_EQ(jobs->size(), 3888u) << "3911 names share 3888 objects";
  EXPECT_TRUE(std::ranges::is_sorted(*jobs, {}, &FileDownload::digest));
  std::uint64_t total = 0;
  // The size can be read without a check because asset_jobs refuses an index in which a size is
  // missing.
  for (const FileDownload& job : *jobs) total += *job.size;
  EXPECT_EQ(total, 823378672u);
  // The folder is the first two characters of the hash, here 00. The size is taken from the job
  // itself, so this line is about path, URL and digest; the total above covers the sizes.
  EXPECT_EQ(fields(jobs->front()), job("assets/objects/00/000c82756fd54e40cb236199f2b479629d0aca2f",
                                "https://resources.download.minecraft.net/00/000c82756fd54e40cb236199f2b479629d0aca2f",
                                "000c82756fd54e40cb236199f2b479629d0aca2f", jobs->front().size));
}

// Three names with two distinct hashes give two jobs. The digit 1 sorts before the letter A, so
// the object named last comes first, and its size of 0 is accepted. The hash keeps its upper case
// in the folder name AB and in the file name.
TEST(AssetJobs, UpperCaseHashAndSharedObjects) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF01";
  Json index = {{"objects",
                 {{"b", {{"hash", upper}, {"size", 5}}},
                  {"a", {{"hash", upper}, {"size", 5}}},
                  {"c", {{"hash", std::string(40, '1')}, {"size", 0}}}}}};
  auto jobs = asset_jobs(index);
  ASSERT_TRUE(jobs.has_value()) << jobs.error();
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].digest, std::string(40, '1'));
  EXPECT_EQ((*jobs)[1].path, "assets/objects/AB/" + upper);
}

struct AssetFailure {
  const char* name;
  Json index;
  const char* message;
};

class AssetJobFailures : public ::testing::TestWithParam<AssetFailure> {};

TEST_P(AssetJobFailures, Message) {
  auto jobs = asset_jobs(GetParam().index);
  ASSERT_FALSE(jobs.has_value());
  EXPECT_EQ(jobs.error(), GetParam().message);
}

// Well-formed, so the cases using it get past the hash check and fail on the size.
const std::string h40(40, 'a');

// The cases cover the container, then the hash, then the size: 39 digits or a letter g spoil a
// hash, while 1.5 and -1 count as no size at all. Two names may share a hash, but sizes 1 and 2
// for the same hash contradict each other and refuse the index.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssetJobFailures,
    ::testing::Values(
        AssetFailure{"objects_missing", Json::object(), "Minecraft asset index is invalid"},
        AssetFailure{"objects_array", Json{{"objects", Json::array()}}, "Minecraft asset index is invalid"},
        AssetFailure{"hash_missing", Json{{"objects", {{"a", {{"size", 1}}}}}}, "Chybí metadata: hash"},
        AssetFailure{"hash_39", Json{{"objects", {{"a", {{"hash", std::string(39, 'a')}, {"size", 1}}}}}},
                     "Invalid Minecraft asset hash"},
        AssetFailure{"hash_not_hex", Json{{"objects", {{"a", {{"hash", std::string(39, 'a') + "g"}, {"size", 1}}}}}},
                     "Invalid Minecraft asset hash"},
        AssetFailure{"size_fraction", Json{{"objects", {{"a", {{"hash", h40}, {"size", 1.5}}}}}},
                     "Missing Minecraft asset size"},
        AssetFailure{"size_negative", Json{{"objects", {{"a", {{"hash", h40}, {"size", -1}}}}}},
                     "Missing Minecraft asset size"},
        AssetFailure{"inconsistent", Json{{"objects", {{"a", {{"hash", h40}, {"size", 1}}}, {"b", {{"hash", h40}, {"size", 2}}}}}},
                     "Inconsistent Minecraft asset size"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaving a jar out takes both an LWJGL path and the plain macOS natives ending. The ARM64 ending,
// another vendor's natives, a jar without natives and a bare folder each miss one of these and
// stay.
TEST(UseLibrary, OnlyX86LwjglNativesAreLeftOut) {
  EXPECT_FALSE(installer::ostrale::use_library("org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-macos.jar"));
  EXPECT_TRUE(installer::ostrale::use_library("org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1-natives-macos-arm64.jar"));
  EXPECT_TRUE(installer::ostrale::use_library("com/mojang/jtracy/1.0.37/jtracy-1.0.37-natives-macos.jar"));
  EXPECT_TRUE(installer::ostrale::use_library("org/lwjgl/lwjgl/3.4.1/lwjgl-3.4.1.jar"));
  EXPECT_TRUE(installer::ostrale::use_library("org/lwjgl/"));
}

TEST(ValidFabric, DigestOfTheValueAsItIs) {
  const Json profile = {{"id", "fabric-loader-0.20.1-26.3"}, {"inheritsFrom", "26.3"}, {"libraries", Json::array()},
                        {"ratio", 0.1}};
  installer::Pins pins = installer::built_in_pins();
  // The digest is taken over compact JSON, without spaces and with keys in sorted order. The
  // literal spells that text out, including 0.1 written as it was given.
  pins.fabric_profile_0_20_1 =
      support::sha256_hex(R"({"id":"fabric-loader-0.20.1-26.3","inheritsFrom":"26.3","libraries":[],"ratio":0.1})");
  auto pinned = test::scoped_pins(pins);
  EXPECT_TRUE(installer::ostrale::valid_fabric(profile));
  Json with_time = profile;
  // An added field is enough to fail the check, since nothing is stripped from the value before it
  // is hashed.
  with_time["time"] = "2026-01-01T00:00:00+0000";
  EXPECT_FALSE(installer::ostrale::valid_fabric(with_time));
  Json changed = profile;
  changed["inheritsFrom"] = "26.2";
  EXPECT_FALSE(installer::ostrale::valid_fabric(changed));
  // The byte 0xff is not valid UTF-8, so this value cannot be written out as JSON text. The answer
  // must be false rather than an exception.
  EXPECT_FALSE(installer::ostrale::valid_fabric(Json("\xff")));
}

TEST(PlatformVersion, FromTheToolTable) {
  test::TempDir dir;
  const auto tool = dir / "sw_vers";
  // This test runs outside the MacVersion fixture, so it replaces the single table entry itself,
  // chosen through a member pointer.
  auto sw_vers = test::scoped_tool(&platform::ToolPaths::sw_vers, tool);
  // The space and the newline around the number must be trimmed, or rules anchored with ^ would
  // not match.
  test::write_executable(tool, test::fake_program(" 15.3.1\n", "", 0));
  auto version = installer::ostrale::platform_version();
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, "15.3.1");

  test::write_executable(tool, test::fake_program("15.3", "", 1));
  EXPECT_EQ(installer::ostrale::platform_version().error(), "macOS version could not be determined");

  // With no program at this path, the error carries the system's own reason instead of the fixed
  // message used for a failing exit.
  sw_vers = test::scoped_tool(&platform::ToolPaths::sw_vers, dir / "missing");
  EXPECT_EQ(installer::ostrale::platform_version().error(), "No such file or directory (os error 2)");
}
}  // namespace
