/*
 * Checks how a version document is turned into the ordered list of files to fetch, and how each
 * listed file is then read into a path, URL, digest and size. Listing takes a FilePolicy and
 * yields files, a count of entries and possibly a fault; reading takes an ArtifactReading, so some
 * missing members surface only in that second step. The cases run from vendor documents through
 * hand-built library entries to a synthetic world whose served files must match the list. The same
 * three policies are used throughout, so a change to one of them shifts the expectations of
 * several tests.
 */
#include "installer/metadata/version_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "installer/fetch/net.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/metadata/rules.hpp"
#include "support/http.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using installer::FileKind;
using installer::FilePolicy;
using installer::VersionFile;
using installer::VersionFiles;
using support::Json;

// The three ways the files are consumed: downloaded by the test release installer, verified by a plan, and
// fetched in one batch.
const FilePolicy kInstall{.intel_natives = true,
                          .natives = FilePolicy::Natives::fetch,
                          .natives_text = "classifier missing",
                          .missing_client = "no client",
                          .missing_asset_index = "no asset index"};
// Under refuse, an applicable entry with natives ends the list with natives_text, even when a
// matching classifier exists.
const FilePolicy kPlan{.intel_natives = false, .natives = FilePolicy::Natives::refuse, .natives_text = "refused"};
// Natives are passed over without a fault, and loader libraries are listed whatever their rules
// say. No text is set for a missing client or asset index, so those errors come from the reader's
// own messages.
const FilePolicy kBatch{.intel_natives = false, .natives = FilePolicy::Natives::ignore, .loader_rules = false};

// Loader entries get their digest from their own "sha256" member here; tests that watch the digest
// callback build their own reading.
const installer::ArtifactReading kReading{.texts = {.missing_size = "no size"},
                                          .loader_digest = [](const Json& entry, std::string_view, std::string_view) {
                                            return installer::text(entry, "sha256");
                                          }};

Json vendor_document(const std::string& name) {
  std::ifstream in(std::string(BRIVEL_VENDOR_DIR) + "/" + name, std::ios::binary);
  return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Keeps the listed order, so comparing the result checks order as well as content.
std::vector<std::string> paths(const VersionFiles& listed) {
  std::vector<std::string> out;
  for (const VersionFile& file : listed.files) out.push_back(file.path);
  return out;
}

// Takes the place of the system version lookup and gives the same "14.5" that the tests hand to
// library_files directly.
support::Result<std::string> macos() { return std::string("14.5"); }

struct VendorCase {
  const char* file;
  const char* id;
  std::size_t install_libraries;  // applying artifacts, x86 natives included
  // Part of install_libraries, not in addition to it: 63 libraries with 7 Intel natives leave 56
  // for the plan and the batch.
  std::size_t intel_natives;
  std::size_t arm64_natives;
  const char* asset_index;
  const char* log_configuration;
};
void PrintTo(const VendorCase& c, std::ostream* os) { *os << c.file; }

class VendorDocument : public testing::TestWithParam<VendorCase> {};

TEST_P(VendorDocument, ListsEveryFileTheConsumersNeed) {
  const VendorCase& c = GetParam();
  const Json version = vendor_document(c.file);
  // An empty loader profile, so the counts below come from the vendor document alone.
  const Json no_loader{{"libraries", Json::array()}};

  const VersionFiles all = installer::version_files(version, c.id, no_loader, macos, kInstall);
  ASSERT_FALSE(all.fault) << *all.fault;
  // The three extra files are the client jar at the front and the asset index and log
  // configuration at the end, so 63 libraries make 66 files. It is an ASSERT because the checks
  // below index from the end.
  ASSERT_EQ(all.files.size(), c.install_libraries + 3);
  EXPECT_EQ(all.files.front().path, std::string("versions/") + c.id + "/" + c.id + ".jar");
  EXPECT_EQ(all.files[all.files.size() - 2].path, std::string("assets/indexes/") + c.asset_index + ".json");
  EXPECT_EQ(all.files.back().path, std::string("assets/log_configs/") + c.log_configuration);
  // Each listed file must also be readable: the path may not change between listing and reading,
  // the digest is 40 characters as for SHA-1 in hex, and the URL has to pass the installer's own
  // allow check.
  for (const VersionFile& file : all.files) {
    auto artifact = file.artifact(kReading);
    ASSERT_TRUE(artifact) << file.path << ": " << artifact.error();
    EXPECT_EQ(artifact->path, file.path);
    EXPECT_EQ(artifact->digest.size(), 40u) << file.path;
    EXPECT_TRUE(artifact->size) << file.path;
    auto url = support::http::Url::parse(artifact->url);
    EXPECT_TRUE(url && installer::allowed(*url)) << artifact->url;
  }

  for (const FilePolicy* policy : {&kPlan, &kBatch}) {
    const VersionFiles libraries = installer::library_files(version, "14.5", *policy);
    ASSERT_FALSE(libraries.fault) << *libraries.fault;
    // Counts the entries gone through, including those left out by rules or as Intel natives, so
    // it equals the document's whole library list although fewer files come out.
    EXPECT_EQ(libraries.entries, version["libraries"].size());
    EXPECT_EQ(libraries.files.size(), c.install_libraries - c.intel_natives);
    std::size_t arm64 = 0;
    for (const VersionFile& file : libraries.files) {
      // Drops the 10 characters of "libraries/", since the check takes a path relative to the
      // library folder.
      EXPECT_FALSE(installer::is_intel_native(file.path.substr(10))) << file.path;
      // Adds the bool as 0 or 1. The arm64 jars are counted to show that leaving out Intel natives
      // does not take these along.
      arm64 += file.path.ends_with("-natives-macos-arm64.jar");
    }
    EXPECT_EQ(arm64, c.arm64_natives);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vendor, VendorDocument,
    testing::Values(VendorCase{"mojang-1.21.1-82ba6501.json", "1.21.1", 63, 7, 8, "17", "client-1.12.xml"},
                    VendorCase{"mojang-1.20.4-779ab2f0.json", "1.20.4", 58, 7, 7, "12", "client-1.12.xml"},
                    VendorCase{"mojang-1.21.4-7a6a540b.json", "1.21.4", 77, 7, 8, "19", "client-1.21.2.xml"},
                    VendorCase{"mojang-26.2-c75d82e7.json", "26.2", 83, 12, 13, "32", "client-1.21.2.xml"}),
    [](const auto& info) {
      std::string name = info.param.id;
      // Test names may not contain dots, so "1.21.1" becomes "1_21_1".
      for (char& ch : name) ch = ch == '.' ? '_' : ch;
      return name;
    });

// A library entry: an artifact at `path` (none when empty), optional rules and natives.
Json library(const std::string& path, Json rules = nullptr, Json natives = nullptr) {
  Json entry{{"name", "x:" + path}};
  // With an empty path the entry has no "downloads" member at all, unless natives add one below.
  if (!path.empty()) {
    entry["downloads"]["artifact"] = Json{{"path", path},
                                          {"sha1", std::string(40, 'a')},
                                          {"size", 1},
                                          {"url", "https://libraries.minecraft.net/" + path}};
  }
  if (!rules.is_null()) entry["rules"] = std::move(rules);
  if (!natives.is_null()) {
    // The ${arch} placeholder is filled in by the code under test. The cases show
    // "natives-macos-64" being found and a lone "natives-macos-arm64" counting as missing.
    entry["natives"] = Json{{"osx", "natives-macos-${arch}"}};
    entry["downloads"]["classifiers"] = std::move(natives);
  }
  return entry;
}

Json classifier(const std::string& name, const std::string& path) {
  // Digest, size and host differ from those in library(), so a test can tell whether the
  // classifier or the main artifact was read.
  return Json{{name, Json{{"path", path}, {"sha1", std::string(40, 'b')}, {"size", 2}, {"url", "https://x/"}}}};
}

// Ends in "-natives-macos.jar" without an architecture, which is what sets it apart from the
// "-natives-macos-arm64.jar" files.
const std::string kIntel = "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar";
// The single rule allows Windows; nothing allows macOS, so an entry carrying it does not apply.
const Json kWindowsOnly = Json::array({Json{{"action", "allow"}, {"os", Json{{"name", "windows"}}}}});

// What a listing should give. With a fault, paths still holds what was listed before it, and
// entries counts those completed before the faulty one.
struct Listing {
  std::vector<std::string> paths;
  std::optional<std::string> fault;
  std::size_t entries;
};

struct LibraryCase {
  const char* name;
  Json libraries;
  // The same libraries seen through kInstall, kPlan and kBatch, in that order.
  Listing install, plan, batch;
};
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

const LibraryCase kLibraryCases[] = {
    {"rules_leave_out_but_count",
     Json::array({library("a.jar"), library("w.jar", kWindowsOnly)}),
     {{"libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2}},
    {"entry_without_artifact",
     Json::array({library(""), library("a.jar")}),
     {{"libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2}},
    {"intel_natives_only_for_the_installer",
     Json::array({library(kIntel), library("a.jar")}),
     {{"libraries/" + kIntel, "libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2},
     {{"libraries/a.jar"}, {}, 2}},
    {"classifier_after_its_artifact",
     Json::array({library("n.jar", nullptr, classifier("natives-macos-64", "n-natives.jar")), library("a.jar")}),
     {{"libraries/n.jar", "libraries/n-natives.jar", "libraries/a.jar"}, {}, 2},
     {{"libraries/n.jar"}, "refused", 0},
     {{"libraries/n.jar", "libraries/a.jar"}, {}, 2}},
    {"classifier_missing",
     Json::array({library("a.jar"), library("n.jar", nullptr, classifier("natives-macos-arm64", "n-natives.jar"))}),
     {{"libraries/a.jar", "libraries/n.jar"}, "classifier missing", 1},
     {{"libraries/a.jar", "libraries/n.jar"}, "refused", 1},
     {{"libraries/a.jar", "libraries/n.jar"}, {}, 2}},
    {"intel_entry_left_out_with_its_natives",
     Json::array({library(kIntel, nullptr, classifier("natives-macos-64", "i-natives.jar"))}),
     {{"libraries/" + kIntel, "libraries/i-natives.jar"}, {}, 1},
     {{}, {}, 1},
     {{}, {}, 1}},
    {"natives_of_an_excluded_entry",
     Json::array({library("w.jar", kWindowsOnly, classifier("natives-macos-64", "w-natives.jar"))}),
     {{}, {}, 1},
     {{}, {}, 1},
     {{}, {}, 1}},
    {"malformed_rules_stop_the_list",
     Json::array({library("a.jar"), library("b.jar", Json("all")), library("c.jar")}),
     {{"libraries/a.jar"}, "Neplatná pravidla", 1},
     {{"libraries/a.jar"}, "Neplatná pravidla", 1},
     {{"libraries/a.jar"}, "Neplatná pravidla", 1}},
    {"artifact_without_path",
     Json::array({library("a.jar"), Json{{"downloads", Json{{"artifact", Json{{"url", "https://x/"}}}}}}}),
     {{"libraries/a.jar"}, "Chybí metadata: path", 1},
     {{"libraries/a.jar"}, "Chybí metadata: path", 1},
     {{"libraries/a.jar"}, "Chybí metadata: path", 1}},
};

class LibraryPolicy : public testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryPolicy, ListsWhatEachConsumerTakes) {
  const LibraryCase& c = GetParam();
  const Json version{{"libraries", c.libraries}};
  // Pairs each policy with its expected column by address, so the table's Json is not copied for
  // each round.
  for (auto [policy, expected] :
       {std::pair{&kInstall, &c.install}, std::pair{&kPlan, &c.plan}, std::pair{&kBatch, &c.batch}}) {
    const VersionFiles listed = installer::library_files(version, "14.5", *policy);
    EXPECT_EQ(paths(listed), expected->paths);
    EXPECT_EQ(listed.fault, expected->fault);
    EXPECT_EQ(listed.entries, expected->entries);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryPolicy, testing::ValuesIn(kLibraryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VersionFiles, ClassifierIsReadAsItsOwnDownload) {
  const Json version{
      {"libraries", Json::array({library("n.jar", nullptr, classifier("natives-macos-64", "n-natives.jar"))})}};
  const VersionFiles listed = installer::library_files(version, "14.5", kInstall);
  ASSERT_EQ(listed.files.size(), 2u);
  // The classifier follows its artifact as a separate file of kind natives. The digest of b's and
  // the size 2 below show that it is read from "classifiers", not from the main download.
  EXPECT_EQ(listed.files[1].kind, FileKind::natives);
  auto artifact = listed.files[1].artifact(kReading);
  ASSERT_TRUE(artifact) << artifact.error();
  EXPECT_EQ(artifact->digest, std::string(40, 'b'));
  EXPECT_EQ(artifact->size, 2u);
}

TEST(VersionFiles, MissingMembersUseThePolicyTextOrTheReadersMessage) {
  const Json bare = Json::object();
  // A policy with its own text fails already at listing. Without one, the client is still listed,
  // because its path follows from the version id alone, and the error appears when its URL is
  // read. The asset index needs an id for its path, so it fails at listing either way.
  EXPECT_EQ(installer::client_file(bare, "26.3", kInstall).error(), "no client");
  EXPECT_EQ(installer::asset_index_file(bare, kInstall).error(), "no asset index");
  auto client = installer::client_file(bare, "26.3", kBatch);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->path, "versions/26.3/26.3.jar");
  EXPECT_EQ(client->artifact(kReading).error(), "Chybí metadata: url");
  EXPECT_EQ(installer::asset_index_file(bare, kBatch).error(), "Chybí metadata: id");
  auto log = installer::log_configuration_file(bare);
  ASSERT_TRUE(log);
  // A version without a logging section is valid: the call succeeds and holds no file. Once a file
  // object is present, its id is required.
  EXPECT_FALSE(*log);
  EXPECT_EQ(installer::log_configuration_file(Json{{"logging", {{"client", {{"file", Json::object()}}}}}}).error(),
            "Chybí metadata: id");
}

TEST(VersionFiles, LoaderLibrariesJoinTheirRepositoryAndAskTheConsumerForTheDigest) {
  // The first repository URL ends in two slashes and the second in none; both must be joined to
  // the Maven path with exactly one. The size of -1 and the Windows rule on the second entry serve
  // the checks further down.
  const Json profile{{"libraries", Json::array({Json{{"name", "net.fabricmc:fabric-loader:0.20.1"},
                                                     {"url", "https://maven.fabricmc.net//"},
                                                     {"size", 7}},
                                                Json{{"name", "org.ow2.asm:asm:9.8"},
                                                     {"url", "https://maven.fabricmc.net"},
                                                     {"size", -1},
                                                     {"rules", kWindowsOnly}}})}};
  // The plan honours rules on loader entries and drops the second one; the batch list below keeps
  // it, because kBatch turns loader_rules off.
  EXPECT_EQ(paths(installer::loader_library_files(profile, "14.5", kPlan)),
            std::vector<std::string>{"libraries/net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar"});
  const VersionFiles listed = installer::loader_library_files(profile, "14.5", kBatch);
  ASSERT_EQ(listed.files.size(), 2u);
  EXPECT_EQ(listed.files[0].name, "net.fabricmc:fabric-loader:0.20.1");

  // Records what the digest callback is given, to show that it gets the coordinate and the
  // finished jar URL, not the bare repository address.
  std::vector<std::string> asked;
  const installer::ArtifactReading reading{
      .loader_digest = [&](const Json&, std::string_view name, std::string_view url) -> support::Result<std::string> {
        asked.push_back(std::string(name) + " " + std::string(url));
        return std::string(64, 'c');
      }};
  auto loader = listed.files[0].artifact(reading);
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_EQ(loader->url, "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar");
  EXPECT_EQ(loader->digest, std::string(64, 'c'));
  EXPECT_EQ(loader->size, 7u);
  auto asm_jar = listed.files[1].artifact(reading);
  ASSERT_TRUE(asm_jar) << asm_jar.error();
  // A negative size is treated as not given, so it neither fails the read nor ends up as a huge
  // unsigned number.
  EXPECT_FALSE(asm_jar->size);
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "net.fabricmc:fabric-loader:0.20.1 " + loader->url,
                       "org.ow2.asm:asm:9.8 https://maven.fabricmc.net/org/ow2/asm/asm/9.8/asm-9.8.jar"}));
  // Two parts are not a full coordinate and fail at listing. With three the path can be formed, so
  // a missing URL comes up only when the file is read.
  EXPECT_EQ(installer::loader_library_file(Json{{"name", "a:b"}}).error(), "Neplatná Maven souřadnice");
  EXPECT_EQ(installer::VersionFile(*installer::loader_library_file(Json{{"name", "a:b:1"}})).artifact(reading).error(),
            "Chybí metadata: url");
}

// With both "url" and the digest missing, the reading's order decides which is reported; asked first, the digest
// sees no URL.
TEST(VersionFiles, LoaderOrderDecidesWhichMissingMemberIsReported) {
  using Order = installer::ArtifactReading::LoaderOrder;
  // One loader entry, the order in which its members are read, and the first error that order
  // should give.
  struct Case {
    Json entry;
    Order order;
    const char* message;
    std::vector<std::string> asked;  // URLs the digest was asked with
  };
  const std::string jar_url = "https://m/a/b/1/b-1.jar";
  // With url_first and no URL the read stops before the digest is asked, so asked stays empty.
  // With digest_first the callback runs once even without a URL, and is then given an empty one.
  // Where the URL exists, both orders pass the full jar address and report the missing sha256.
  const std::vector<Case> cases = {
      {Json{{"name", "a:b:1"}}, Order::url_first, "Chybí metadata: url", {}},
      {Json{{"name", "a:b:1"}}, Order::digest_first, "Chybí metadata: sha256", {""}},
      {Json{{"name", "a:b:1"}, {"sha256", std::string(64, 'a')}}, Order::digest_first, "Chybí metadata: url", {""}},
      {Json{{"name", "a:b:1"}, {"url", "https://m/"}}, Order::digest_first, "Chybí metadata: sha256", {jar_url}},
      {Json{{"name", "a:b:1"}, {"url", "https://m/"}}, Order::url_first, "Chybí metadata: sha256", {jar_url}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const installer::ArtifactReading reading{
        .loader_digest = [&](const Json& entry, std::string_view, std::string_view url) {
          asked.emplace_back(url);
          return installer::text(entry, "sha256");
        },
        .loader_order = c.order};
    auto file = installer::loader_library_file(c.entry);
    // Listing must succeed in all these cases, so the error checked below comes from artifact().
    ASSERT_TRUE(file) << file.error();
    auto artifact = file->artifact(reading);
    ASSERT_FALSE(artifact) << c.entry.dump();
    EXPECT_EQ(artifact.error(), c.message) << c.entry.dump();
    // The message alone would not show a needless digest call; the recorded URLs do.
    EXPECT_EQ(asked, c.asked) << c.entry.dump();
  }
}

TEST(VersionFiles, MacosIsAskedOnlyOnceTheClientIsListed) {
  int asked = 0;
  // Counts its calls and fails, so the test sees both when the version is asked for and what a
  // failure does to the list.
  const auto counted = [&]() -> support::Result<std::string> {
    ++asked;
    return support::fail("no macOS");
  };
  const Json no_loader{{"libraries", Json::array()}};
  EXPECT_EQ(installer::version_files(Json::object(), "26.3", no_loader, counted, kInstall).fault, "no client");
  EXPECT_EQ(asked, 0);
  // An empty client object is enough to get past the client step, since listing does not read its
  // URL. The lookup then runs once, and its failure becomes the fault while the client jar stays
  // listed.
  const Json version{{"downloads", {{"client", Json::object()}}}};
  const VersionFiles listed = installer::version_files(version, "26.3", no_loader, counted, kInstall);
  EXPECT_EQ(listed.fault, "no macOS");
  EXPECT_EQ(paths(listed), std::vector<std::string>{"versions/26.3/26.3.jar"});
  EXPECT_EQ(asked, 1);
}

// Every file of the synthetic world that a launch needs is listed once, read to the URL it is served at, and
// verifies on disk; nothing else is listed.
TEST(VersionFiles, BatchListMatchesTheServedWorld) {
  // Both plan lines are run, each in a fresh folder. The world is installed first because
  // verified() below checks files on disk.
  for (auto line : {installer::PlanLine::test_release, installer::PlanLine::ostrale}) {
    test::TempDir dir;
    const test::VendorWorld world(dir.path(), line);
    world.install();
    const installer::ArtifactReading reading{.texts = {.missing_size = "no size"},
                                             .loader_digest = [&](const Json& entry, std::string_view name,
                                                                  std::string_view) -> support::Result<std::string> {
                                               // Digest sources in order of preference: the entry's
                                               // sha256, its sha1, then the pinned value looked up
                                               // by library name.
                                               if (auto own = installer::text(entry, "sha256")) return own;
                                               if (auto own = installer::text(entry, "sha1")) return own;
                                               return std::string(installer::pinned_library_sha256(name));
                                             }};
    const VersionFiles listed =
        installer::version_files(world.version, world.game_version, world.profile, macos, kBatch);
    ASSERT_FALSE(listed.fault) << *listed.fault;

    std::map<std::string, std::string> served;  // relative → URL
    for (const test::ServedFile& file : world.served) {
      // Served files without a relative path have no place in the install folder and are left out
      // of the comparison.
      if (!file.relative.empty()) served[file.relative] = file.url;
    }
    std::map<std::string, std::string> expected;
    for (const auto& [relative, url] : served) {
      // What the batch list does not contain by design: asset objects, version JSON files, and
      // natives for Linux and Intel Macs. A new kind of served file lands in expected unless it is
      // added here.
      const bool left_out = relative.starts_with("assets/objects/") ||
                            (relative.starts_with("versions/") && relative.ends_with(".json")) ||
                            relative.ends_with("-natives-linux.jar") || relative.ends_with("-natives-macos.jar");
      if (!left_out) expected[relative] = url;
    }
    std::map<std::string, std::string> got;
    for (const VersionFile& file : listed.files) {
      auto artifact = file.artifact(reading);
      ASSERT_TRUE(artifact) << file.path << ": " << artifact.error();
      // Checks the installed file against the digest and size just read, tying the listed metadata
      // to real contents.
      EXPECT_TRUE(installer::verified(world.files_base / artifact->path, artifact->digest, artifact->size))
          << artifact->path;
      // emplace does not overwrite, so its false result exposes a path listed twice, which the map
      // comparison below would hide.
      EXPECT_TRUE(got.emplace(artifact->path, artifact->url).second) << artifact->path;
    }
    // Comparing whole maps catches a missing file, an extra one and a wrong URL alike.
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
