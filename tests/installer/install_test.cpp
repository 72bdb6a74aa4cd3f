// The test release install through the dispatcher, against the whole loopback world: full install, quick path,
// repair of a damaged file, the release gate, free space, the runtime lock, an interrupted install and the
// progress phases; and the download of single Fabric libraries.
#include "installer/install/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "installer/fetch/net.hpp"
#include "installer/install/java.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/lock.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "world/archive.hpp"
#include "world/digests.hpp"
#include "world/install_world.hpp"
#include "world/killed_child.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;
using namespace std::chrono_literals;

// Compared byte for byte with installed-release.json, so key order, the two-space indent and the
// missing newline at the end count as much as the values do.
const std::string kMarker =
    "{\n  \"fabricVersion\": \"0.16.14\",\n  \"javaMajor\": 21,\n  \"launchEnabled\": false,\n"
    "  \"minecraftVersion\": \"1.21.1\",\n  \"platform\": \"macos-aarch64\",\n"
    "  \"version\": \"test-1.21.1-fabric-0.16.14\"\n}";

// Compared as a prefix: the first eight phases an install reports must be these, in this order,
// and further ones may follow.
const std::vector<std::string> kInstallPhases = {
    "Ověření vydání",     "Java 21 ARM64",   "Minecraft metadata", "Minecraft klient",
    "Minecraft knihovny", "Fabric knihovny", "Textury a zvuky",    "Dokončení",
};

// Request path on meta.fabricmc.net. The same constant counts the profile request, allows it
// during a repair and replaces its reply in ServedProfile, so the three stay in step.
const std::string kProfileUrlPath = "/v2/versions/loader/1.21.1/0.16.14/profile/json";

Json answer_json(const lib::Answer& answer) {
  // An ASSERT needs a function returning void, so the failure is recorded with EXPECT and a null
  // value goes back. Indexing that null yields null again, and the caller's comparisons with real
  // values fail without a parse exception.
  EXPECT_TRUE(answer) << answer.error();
  if (!answer) return nullptr;
  return Json::parse(*answer);
}

// The progress record as the page polls it.
Json progress(const platform::App& app) { return answer_json(test::command(app, "runtime_install_progress")); }

// The byte counter depends on how far an install got, so it is taken out of the answer and put
// back into the expected text. All else, key order included, is compared exactly: with a counter
// of 0 the answer must contain "downloadedBytes":0 and end with "remainingBytes":null.
void expect_interrupted_progress(const platform::App& app) {
  auto answer = test::command(app, "runtime_install_progress");
  ASSERT_TRUE(answer) << answer.error();
  const std::string bytes = std::to_string(Json::parse(*answer)["downloadedBytes"].get<std::uint64_t>());
  EXPECT_EQ(*answer, R"({"phase":"Instalace přerušena","current":0,"total":0,"downloadedBytes":)" + bytes +
                         R"(,"fileName":"","remainingBytes":null})");
}

class Install : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Must stay below dir: members are built in order of declaration and destroyed in reverse, so
  // the folder exists before the world is set up in it and outlives it.
  test::InstallWorld world{dir.path()};

  lib::Answer install() { return test::command(world.app, "runtime_install"); }
  // For tests in which the install is a step and not the subject. A failed ASSERT leaves this
  // helper and not the test body, which runs on with the failure recorded.
  void install_ok() {
    auto answer = install();
    ASSERT_TRUE(answer) << answer.error();
  }
  fs::path marker() const { return world.root / "installed-release.json"; }
};

// Covers the result from three sides: the status that the install returns, the bytes on disk, and
// build_launch_plan, which has to accept the finished tree and count every asset object.
TEST_F(Install, FromEmptyRootInstallsEverythingAndWritesTheMarkerLast) {
  auto status = answer_json(install());
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["installedVersion"], world.pack.version);
  EXPECT_EQ(status["managedJava"], true);
  EXPECT_EQ(status["prepared"], true);

  EXPECT_EQ(test::read_file(marker()), kMarker);
  // The two documents are stored in different forms: the profile indented by two spaces, the
  // version document compact. The same content in the other form would fail here.
  EXPECT_EQ(test::read_file(world.root / "game" / world.vendor.profile_relative()), world.vendor.profile.dump(2));
  EXPECT_EQ(test::read_file(world.root / "game" / world.vendor.version_relative()), world.vendor.version.dump());
  for (const auto& [name, content] : world.mods) EXPECT_EQ(test::read_file(world.root / "game/mods" / name), content);
  auto plan = installer::build_launch_plan(world.root);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->check.checked_assets, world.vendor.asset_objects);

  auto phases = world.phases_seen();
  // Guards the iterator range below, which would run past the end if fewer phases had been seen.
  // The strict comparison also asks for at least one phase after the listed eight.
  ASSERT_GT(phases.size(), kInstallPhases.size());
  EXPECT_EQ(std::vector<std::string>(phases.begin(), phases.begin() + kInstallPhases.size()), kInstallPhases);
  EXPECT_NE(progress(world.app)["phase"], "Instalace přerušena");

  auto reported = answer_json(test::command(world.app, "runtime_status"));
  EXPECT_EQ(reported["installedVersion"], world.pack.version);
}

TEST_F(Install, SecondInstallTakesTheQuickPathWithoutVendorRequests) {
  install_ok();
  // A rewritten marker would hold the same bytes, so content cannot tell whether it was left
  // alone. An unchanged inode rules out a replacement by rename, an unchanged modification time a
  // write in place.
  struct stat before {};
  ASSERT_EQ(::stat(marker().c_str(), &before), 0);
  // Drops the requests of the first install, so that the counts below belong to the second one.
  world.clear_logs();
  world.set_free_bytes(std::nullopt);  // the quick path measures no free space

  auto status = answer_json(install());
  EXPECT_EQ(status["installedVersion"], world.pack.version);
  EXPECT_EQ(world.vendor_requests(), 0u);
  // The quick path skips the vendors but still asks the release gate, exactly once.
  EXPECT_EQ(world.core.count("127.0.0.1", "/api/v1/game/release"), 1u);
  struct stat after {};
  ASSERT_EQ(::stat(marker().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(test::read_file(marker()), kMarker);
}

TEST_F(Install, DamagedAssetIsTheOnlyGameFileFetchedAgain) {
  install_ok();
  const std::string damaged = world.asset_keys().at(1);
  const std::string path = world.asset_path(damaged);
  // The request path begins with a slash. Joining it as it stands would make an absolute path that
  // replaces everything to its left, so the slash is cut off first.
  const fs::path stored = world.root / "game/assets/objects" / path.substr(1);
  const std::string good = test::read_file(stored);
  // The damage keeps the file's length, so a comparison of sizes cannot notice it; the content has
  // to be checked.
  test::write_file(stored, std::string(good.size(), 'x'));
  world.clear_logs();
  // Set after the first install, which fetches this same asset and would otherwise stop at the
  // hold itself.
  world.vendors.hold("resources.download.minecraft.net", path);

  // The install blocks inside the held request, so it runs on a second thread while this one looks
  // at the disk in the middle of the repair.
  auto running = std::async(std::launch::async, [this] { return install(); });
  const bool reached = world.vendors.wait_for_hold(120s);
  const bool marker_gone = !fs::exists(marker());
  // Released whether or not the hold was reached, and before get(), which would otherwise wait for
  // an install that is still stopped at the hold. The two observations are checked after the
  // thread has ended.
  world.vendors.release_hold();
  auto answer = running.get();
  EXPECT_TRUE(reached);
  EXPECT_TRUE(marker_gone) << "the full install removes the marker first";
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(test::read_file(stored), good);
  EXPECT_EQ(test::read_file(marker()), kMarker);
  for (const auto& request : world.vendors.requests()) {
    const bool side_file = request.path.ends_with(".sha1");
    // What a repair may ask for: the damaged asset, the Fabric profile, the .sha1 files beside the
    // Fabric libraries and the Java release service. A library jar, the client or another asset in
    // the log means that an intact file was fetched again.
    const bool expected = (request.host == "resources.download.minecraft.net" && request.path == path) ||
                          (request.host == "meta.fabricmc.net" && request.path == kProfileUrlPath) ||
                          (request.host == "maven.fabricmc.net" && side_file) || request.host == "api.adoptium.net";
    EXPECT_TRUE(expected) << request.host << request.path;
  }
  EXPECT_EQ(world.vendors.count("resources.download.minecraft.net"), 1u);
  EXPECT_EQ(world.vendors.count("meta.fabricmc.net", kProfileUrlPath), 1u);
  EXPECT_TRUE(installer::build_launch_plan(world.root)) << "repaired install verifies";
}

// The pack comes from another host here, in a single request, yet mods and marker must match the
// ordinary install to the byte.
TEST_F(Install, TestOnlyPackComesFromTheModFileHost) {
  world.use_mod_host_pack();
  auto status = answer_json(install());
  EXPECT_EQ(status["installedVersion"], installer::test_pack_version);
  EXPECT_EQ(world.vendors.count(installer::mod_file_host), 1u);
  for (const auto& [name, content] : world.mods) EXPECT_EQ(test::read_file(world.root / "game/mods" / name), content);
  EXPECT_EQ(test::read_file(marker()), kMarker);
}

TEST_F(Install, LinkedGameFolderIsRefusedBeforeAnyDownload) {
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(world.root);
  // The link points at a real, empty folder, so writing through it would succeed. The check that
  // the folder is still empty at the end therefore shows that nothing followed the link.
  fs::create_directory_symlink(dir / "elsewhere", world.root / "game");
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Symbolický odkaz v instalační cestě");
  EXPECT_EQ(world.vendor_requests(), 0u);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(Install, HeldRuntimeLockFailsAtOnce) {
  // The lock is taken by the test process itself and kept in a variable until the end of the test,
  // so the install has to be refused even though both sides share one process.
  auto held = installer::lock_runtime(world.root);
  ASSERT_TRUE(held) << held.error();
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Herní prostředí právě používá jiný proces");
  // Not even the release was asked for: the lock comes before the first request to the core.
  EXPECT_TRUE(world.core.requests().empty());
  expect_interrupted_progress(world.app);
}

// One change to an otherwise enabling release answer. The pointer is a JSON pointer to the member
// that gets the value, and manifest_requests tells how far the install came: 0 when the release
// answer alone refuses it, 1 when the pack manifest was fetched and compared first.
struct ReleaseCase {
  const char* name;
  std::string pointer;
  Json value;
  std::string message;
  std::size_t manifest_requests;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

// Has to stand above the table that copies it: objects at namespace scope are initialised in the
// order of their definitions within a file.
const std::string kGate = "Core API nepovolilo kompatibilní vydání";
// Several cases differ in type and not in value. The text "true" is no boolean, and 21.0 equals 21
// when compared as JSON numbers, so the gate has to look at the kind of number too. VersionMissing
// stores a null under the key and does not remove it.
const ReleaseCase kReleaseCases[] = {
    {"InstallationDisabled", "/installationEnabled", false, kGate, 0},
    {"InstallationTextTrue", "/installationEnabled", "true", kGate, 0},
    {"JavaMajorAsFloat", "/release/javaMajor", 21.0, kGate, 0},
    {"JavaMajor17", "/release/javaMajor", 17, kGate, 0},
    {"OtherGameVersion", "/release/minecraftVersion", "1.21.4", kGate, 0},
    {"OtherLoader", "/release/fabricVersion", "0.16.13", kGate, 0},
    {"VersionDiffersFromPack", "/release/version", "1.4.3", "Vydání se během kontroly změnilo. Opakuj aktualizaci.", 1},
    {"VersionMissing", "/release/version", nullptr, "Vydání se během kontroly změnilo. Opakuj aktualizaci.", 1},
};

class ReleaseGate : public Install, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseGate, FailsBeforeAnythingIsWritten) {
  Json record = test::enabling_release(world.pack.version);
  record[Json::json_pointer(GetParam().pointer)] = GetParam().value;
  world.serve_release(record);
  // Puts the shared counter at 77 before the install. The 0 expected at the end then proves a
  // reset, which a counter that had never moved could not.
  installer::add_downloaded_bytes(77);

  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GetParam().message);
  EXPECT_EQ(world.core.count("127.0.0.1", "/api/v1/game/modpack"), GetParam().manifest_requests);
  EXPECT_EQ(world.vendor_requests(), 0u);
  EXPECT_FALSE(fs::exists(world.root / "game"));
  expect_interrupted_progress(world.app);
  EXPECT_EQ(progress(world.app)["downloadedBytes"], 0) << "reset by the install";
}

// The generator makes the case name part of the test name, as in
// Table/ReleaseGate.FailsBeforeAnythingIsWritten/JavaMajor17. Names must therefore be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReleaseGate, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty optional stands for a measurement that gave no result, as opposed to a known 0. Both
// have to end in the same refusal.
struct SpaceCase {
  const char* name;
  std::optional<std::uint64_t> available;
};
void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

class FreeSpace : public Install, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpace, TooLittleOrUnknownFailsBeforeAnyFolderIsCreated) {
  world.set_free_bytes(GetParam().available);
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Instalátor vyžaduje alespoň 8 GiB volného místa");
  // The measurement must come before the folders are made, so that a refused install leaves none
  // of these three behind.
  for (const char* folder : {"game", "java", "downloads"}) EXPECT_FALSE(fs::exists(world.root / folder)) << folder;
  EXPECT_EQ(world.vendor_requests(), 0u);
  expect_interrupted_progress(world.app);
}

// 8589934592 is 8 × 1024³, the limit named in the message. The first case offers 8589933568 bytes,
// 1024 below it, and pins the limit from the lower side.
const SpaceCase kSpaceCases[] = {
    {"OneKibShort", 8589934592ull - 1024},
    {"Empty", 0},
    {"DfFails", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, FreeSpace, ::testing::ValuesIn(kSpaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null value means that the member is removed from the served profile, unlike in ReleaseCase,
// where null is written into the document.
struct ProfileCase {
  const char* name;
  std::string member;
  Json value;
  std::string message;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const ProfileCase kProfileCases[] = {
    // Right id and parent but other content: installing it would only make every later launch fail.
    {"ChangedMainClass", "mainClass", "net.fabricmc.loader.impl.launch.knot.KnotServer",
     "Invalid pinned Fabric profile"},
    {"OtherId", "id", "fabric-loader-0.16.13-1.21.1", "Nesouhlasí Fabric profil"},
    {"OtherParent", "inheritsFrom", "1.21", "Nesouhlasí Fabric profil"},
    {"IdMissing", "id", nullptr, "Chybí metadata: id"},
};

class ServedProfile : public Install, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ServedProfile, RefusedAndNoMarkerWritten) {
  Json profile = world.vendor.profile;
  if (GetParam().value.is_null())
    profile.erase(GetParam().member);
  else
    profile[GetParam().member] = GetParam().value;
  // Takes the place of the reply for the profile address, so it has to be set before the install
  // starts. The other vendor replies stay as they were.
  world.vendors.route("meta.fabricmc.net", kProfileUrlPath, test::Reply::ok(profile.dump()));

  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GetParam().message);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(world.vendors.count("piston-data.mojang.com"), 0u) << "stopped before the client jar";
  expect_interrupted_progress(world.app);
}

INSTANTIATE_TEST_SUITE_P(Table, ServedProfile, ::testing::ValuesIn(kProfileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The logging member is optional: without it the install still completes, creates no folder for
// log configurations and sends a single request to the host of the client jar.
TEST_F(Install, VersionDocumentWithoutLogConfigurationCompletes) {
  Json version = world.vendor.version;
  version.erase("logging");
  world.serve_version(version);
  install_ok();
  EXPECT_FALSE(fs::exists(world.root / "game/assets/log_configs"));
  EXPECT_EQ(world.vendors.count("piston-data.mojang.com"), 1u) << "only the client jar";
  EXPECT_EQ(test::read_file(marker()), kMarker);
}

TEST_F(Install, EveryLibraryEntryCountsAStepWhetherItAppliesOrNot) {
  install_ok();
  const Json& libraries = world.vendor.version["libraries"];
  // The numbers below depend on the order of the library list in the test world. This stops the
  // test with a clear message if the entry for Linux is no longer at index 3.
  ASSERT_EQ(libraries[3]["name"], "org.lwjgl:lwjgl:3.3.3:natives-linux");
  auto [linux_host, linux_path] = test::host_and_path(libraries[3]["downloads"]["artifact"]["url"]);
  EXPECT_EQ(world.vendors.count(linux_host, linux_path), 0u) << "an entry for another system is not fetched";
  auto [host, path] = test::host_and_path(libraries[4]["downloads"]["artifact"]["url"]);
  auto progress = world.progress_at(host, path);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->phase, "Minecraft knihovny");
  EXPECT_EQ(progress->total, libraries.size());
  // Entry 4 is requested after entries 0 to 3 have been counted, among them the skipped one at
  // index 3. If skipped entries did not count, current would be 3 here and could not reach the
  // total at the end of the phase.
  EXPECT_EQ(progress->current, 4u);

  // The asset phase starts its own count: 0 of all objects at the first request. There is no
  // estimate of the remaining bytes at that point.
  auto first_asset = world.progress_at("resources.download.minecraft.net", world.asset_path(world.asset_keys().at(0)));
  ASSERT_TRUE(first_asset);
  EXPECT_EQ(first_asset->phase, "Textury a zvuky");
  EXPECT_EQ(first_asset->total, world.vendor.asset_objects);
  EXPECT_EQ(first_asset->current, 0u);
  EXPECT_EQ(first_asset->remaining_bytes, std::nullopt);
}

// An old-style library entry whose natives are named by "natives/osx" and found among its classifiers.
Json natives_library(const std::string& bytes, bool with_classifier) {
  const std::string path = "org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx-64.jar";
  Json classifiers = Json::object();
  // Without the classifier the entry still names one under "natives" but offers nothing to
  // download for it, which is the broken form that NativesClassifierMissing expects to be refused.
  if (with_classifier) {
    classifiers["natives-osx-64"] = Json{{"path", path},
                                         {"sha1", support::sha1_hex(bytes)},
                                         {"size", bytes.size()},
                                         {"url", "https://libraries.minecraft.net/" + path}};
  }
  // The entry has no "artifact", so the classifier is its only source. The "osx" name carries the
  // placeholder ${arch}, which has to become 64 to match the key natives-osx-64 above.
  return Json{{"downloads", Json{{"classifiers", classifiers}}},
              {"name", "org.lwjgl.lwjgl:lwjgl-platform:2.9.4"},
              {"natives", Json{{"linux", "natives-linux"}, {"osx", "natives-osx-${arch}"}}}};
}

TEST_F(Install, NativesClassifierOfTheOsxEntryIsFetched) {
  const std::string bytes = "old natives jar";
  Json version = world.vendor.version;
  version["libraries"].push_back(natives_library(bytes, true));
  // The jar is served at the address that natives_library writes into the entry; the two have to
  // be changed together.
  world.serve_file(
      "https://libraries.minecraft.net/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/"
      "lwjgl-platform-2.9.4-natives-osx-64.jar",
      bytes);
  world.serve_version(version);
  install_ok();
  EXPECT_EQ(
      test::read_file(world.root /
                      "game/libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.4/lwjgl-platform-2.9.4-natives-osx-64.jar"),
      bytes);
}

// The cases touch different parts of the world (version document, asset index, the sw_vers
// command), so each brings a function that makes its change before the install runs.
struct VersionCase {
  const char* name;
  std::function<void(test::InstallWorld&)> change;
  std::string message;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// Serves the version document after `edit`.
std::function<void(test::InstallWorld&)> edited(std::function<void(Json&)> edit) {
  // The edit is captured by value because the returned function sits in a table and runs long
  // after this call has returned. It works on a copy, so the world's own version document stays as
  // it was.
  return [edit](test::InstallWorld& world) {
    Json version = world.vendor.version;
    edit(version);
    world.serve_version(version);
  };
}

// Swaps the objects of the asset index and takes any JSON, so that a case can also pass an array
// where an object belongs.
std::function<void(test::InstallWorld&)> assets(Json objects) {
  return [objects](test::InstallWorld& world) { world.serve_asset_objects(objects); };
}

const std::string kMetadata = "Nesouhlasí Minecraft metadata";
// One digit short of the 40 that a SHA-1 has in hex. The size cases add a "b" or "B" to reach 40,
// so that the size is what is wrong with them.
const std::string kHash39(39, 'a');

// Each case breaks one thing and expects the message for it. Changes to id or Java version share
// one message; 21.0 is refused although it equals 21 as a number.
const VersionCase kVersionCases[] = {
    {"OtherId", edited([](Json& v) { v["id"] = "1.21"; }), kMetadata},
    {"JavaMajor17", edited([](Json& v) { v["javaVersion"]["majorVersion"] = 17; }), kMetadata},
    {"JavaMajorFloat", edited([](Json& v) { v["javaVersion"]["majorVersion"] = 21.0; }), kMetadata},
    {"JavaVersionMissing", edited([](Json& v) { v.erase("javaVersion"); }), kMetadata},
    {"ClientMissing", edited([](Json& v) { v["downloads"].erase("client"); }), "Chybí Minecraft klient"},
    {"LibrariesMissing", edited([](Json& v) { v.erase("libraries"); }), "Chybí seznam: libraries"},
    {"NativesClassifierMissing", edited([](Json& v) { v["libraries"].push_back(natives_library("x", false)); }),
     "Chybí native knihovna"},
    {"AssetIndexMissing", edited([](Json& v) { v.erase("assetIndex"); }), "Chybí index assets"},
    {"ObjectsNotAnObject", assets(Json::array()), "Chybí seznam assets"},
    {"AssetHash39", assets(Json{{"a", Json{{"hash", kHash39}, {"size", 1}}}}), "Neplatný hash assetu"},
    {"AssetHashNotText", assets(Json{{"a", Json{{"hash", 7}, {"size", 1}}}}), "Neplatný hash assetu"},
    {"AssetSizeMissing", assets(Json{{"a", Json{{"hash", kHash39 + "b"}}}}), "Chybí velikost assetu"},
    {"AssetSizeNegative", assets(Json{{"a", Json{{"hash", kHash39 + "B"}, {"size", -1}}}}), "Chybí velikost assetu"},
    {"SwVersFails", [](test::InstallWorld& world) { world.vendor.write_sw_vers("14.5", 1); },
     "Nelze ověřit verzi macOS"},
};

class VersionDocument : public Install, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionDocument, RefusedWithoutAMarker) {
  GetParam().change(world);
  auto answer = install();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GetParam().message);
  EXPECT_FALSE(fs::exists(marker()));
  // Holds for the asset cases too, so the mods folder must not appear until the version document
  // and the asset index have been accepted.
  EXPECT_FALSE(fs::exists(world.root / "game/mods"));
  expect_interrupted_progress(world.app);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionDocument, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Started by the test below as a separate process that installs until it is killed.
TEST(InstallKill, DISABLED_ChildInstall) {
  // A separate process shares no objects with the test, so the variable hands it the path of a
  // file from which it rebuilds the app. The DISABLED_ prefix keeps this test out of ordinary
  // runs, where the variable is unset and the check below would fail.
  const char* config = std::getenv("BRIVEL_TEST_INSTALL_CHILD");
  ASSERT_NE(config, nullptr);
  platform::App app = test::InstallWorld::apply_child_config(config);
  (void)test::command(app, "runtime_install");
}

// Serves a Java archive (whose bin/java is `java_script` when given) at its own address, and the release answer
// naming it.
void serve_java(test::InstallWorld& world, const std::string& name, std::optional<std::string> java_script) {
  auto entries = test::java_archive_entries("21.0.7");
  // The script has to be swapped before packing: digest and size in the release answer are taken
  // from the finished archive, so a later change would no longer match them.
  for (auto& entry : entries) {
    if (java_script && entry.path.ends_with("/bin/java")) entry.content = *java_script;
  }
  const std::string archive = test::tar_gz(entries);
  // The name is part of the address, so the hanging and the working archive can be served side by
  // side while the release answer points at the one set last.
  const std::string link = "https://github.com/adoptium/temurin21-binaries/releases/download/" + name + "/jre.tar.gz";
  world.serve_file(link, archive);
  world.serve_file(std::string(installer::java_release_url),
                   test::java_release_answer(support::sha256_hex(archive), link, archive.size()).dump());
}

std::vector<fs::path> extraction_folders(const fs::path& java) {
  std::vector<fs::path> found;
  // This form of the iterator throws if the folder does not exist, so call it after an install has
  // created the java folder. The order of the entries is unspecified, which is why the result is
  // sorted before it is compared.
  for (const auto& entry : fs::directory_iterator(java))
    if (entry.path().filename().string().starts_with(".extract-")) found.push_back(entry.path());
  return found;
}

// An install killed while its Java tree is unpacked and being checked leaves that tree; a later install removes
// the trees of every killed one (and not this process's own, whose install may still run).
TEST_F(Install, JavaUnpacksOfKilledInstallsAreRemovedByTheNextInstall) {
  const fs::path started = dir / "java-started";
  // This bin/java writes its process number and then hangs. exec keeps the number, so the file
  // names the sleeping process itself, which the test can end after the install that started it is
  // gone.
  serve_java(world, "hanging",
             "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 120\n");
  const fs::path config = dir / "child.json";
  world.write_child_config(config);
  for (int kill = 0; kill < 3; ++kill) {
    // Without this the file of the previous round would meet the condition at once, and the child
    // would be killed before it had unpacked anything.
    fs::remove(started);
    ASSERT_NO_FATAL_FAILURE(test::kill_child_when("InstallKill.DISABLED_ChildInstall", "BRIVEL_TEST_INSTALL_CHILD",
                                                  config, [&] {
                                                    // The file exists, still empty, before echo has
                                                    // written to it. Waiting for the closing newline
                                                    // makes sure that the whole process number can be
                                                    // read. The error_code form keeps the polling from
                                                    // throwing.
                                                    std::error_code missing;
                                                    return fs::exists(started, missing) &&
                                                           test::read_file(started).ends_with("\n");
                                                  }));
    ::kill(std::stoi(test::read_file(started)), SIGKILL);  // the check's child outlives the install
  }
  const fs::path java = world.root / "java";
  // Without a leftover the rest of the test would pass without proving a removal.
  ASSERT_FALSE(extraction_folders(java).empty()) << "the killed install left no unpacked Java";
  const test::LookAlikes look_alikes(java);
  // Named after the process number of this test, which runs the next install itself. The folder
  // therefore counts as belonging to a running process and must survive.
  const fs::path own = java / (".extract-" + std::to_string(::getpid()) + "-17");
  fs::create_directories(own);
  // An ended install's folder that holds an old tree it could not put back is kept for the user.
  const fs::path parked = java / test::temporary_name_of(".extract-", test::ended_process_id()) / "previous-java";
  test::write_file(parked / "Contents/Home/release", "old");

  // Serves an archive with its usual bin/java and points the release answer at it, so the next
  // install can get through the Java check.
  serve_java(world, "working", std::nullopt);
  install_ok();
  auto left = extraction_folders(java);
  std::ranges::sort(left);
  // Exactly two folders may remain: the one of the running process and the one holding the parked
  // old tree. The trees of the killed rounds have to be gone.
  auto expected = std::vector<fs::path>{own, parked.parent_path()};
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(look_alikes.lost(), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(marker()), kMarker);
}

TEST_F(Install, KilledHalfWayLeavesARootTheNextInstallCompletes) {
  const std::string held = world.asset_path(world.asset_keys().at(2));
  // Set before the child starts, so that the child is certain to stop in the middle of this
  // download.
  world.vendors.hold("resources.download.minecraft.net", held);
  const fs::path config = dir / "child.json";
  world.write_child_config(config);
  ASSERT_NO_FATAL_FAILURE(test::kill_child_at_hold(world.vendors, "InstallKill.DISABLED_ChildInstall",
                                                   "BRIVEL_TEST_INSTALL_CHILD", config));
  EXPECT_FALSE(fs::exists(marker())) << "an interrupted install leaves no marker";
  // The client jar is complete by the time the assets are fetched. The count at the end relies on
  // it: a finished file must not be downloaded a second time.
  EXPECT_TRUE(fs::exists(world.root / "game" / world.vendor.client_relative()));
  // The killed download's temporary stays beside its target until the next install, which removes it and
  // nothing that only looks like one.
  const fs::path held_folder = world.root / "game/assets/objects" / fs::path(held.substr(1)).parent_path();
  // Taken before the second install. If the killed download had left nothing, the empty list
  // expected afterwards would say nothing about cleaning up.
  const auto left = test::download_temporaries(world.root);
  ASSERT_TRUE(std::ranges::any_of(left, [&](const fs::path& part) { return part.parent_path() == held_folder; }))
      << "the killed download left no temporary in " << held_folder;
  const test::LookAlikes beside_target(held_folder);
  const test::LookAlikes in_game_folder(world.root / "game");

  // The killed child used the same servers. Clearing the logs leaves the second install alone in
  // the counts: none for the client jar, one for the held asset.
  world.clear_logs();
  install_ok();
  EXPECT_EQ(test::download_temporaries(world.root), std::vector<fs::path>{});
  EXPECT_EQ(beside_target.lost(), std::vector<std::string>{});
  EXPECT_EQ(in_game_folder.lost(), std::vector<std::string>{});
  EXPECT_EQ(test::read_file(marker()), kMarker);
  EXPECT_TRUE(installer::build_launch_plan(world.root));
  EXPECT_EQ(
      world.vendors.count(
          "piston-data.mojang.com",
          "/v1/objects/" + world.vendor.version["downloads"]["client"]["sha1"].get<std::string>() + "/client.jar"),
      0u)
      << "files of the interrupted install are reused";
  EXPECT_EQ(world.vendors.count("resources.download.minecraft.net", held), 1u);
}

TEST(Commands, SaveRamWritesSettingsExactly) {
  test::TempDir dir;
  const platform::App app = test::app_with_data_dir(dir / "data");
  // Points HOME into the temporary folder, away from the real home of whoever runs the tests. The
  // variable has to stay alive while the commands run.
  auto home = test::scoped_env("HOME", dir.path().string());
  auto status = answer_json(test::command(app, "runtime_save_ram", Json{{"ramMb", 6144}}));
  EXPECT_EQ(status["ramMb"], 6144);
  EXPECT_EQ(test::read_file(dir / "data/kormeda-runtime/settings.json"), "{\n  \"ramMb\": 6144\n}");
  // Asks again through another command, so the value has to have been kept and not just echoed in
  // the first answer.
  auto reported = answer_json(test::command(app, "runtime_status"));
  EXPECT_EQ(reported["ramMb"], 6144);
}

// ---- single Fabric libraries ------------------------------------------------------------------------------

const std::string kLibraryBytes = "fabric library bytes\n";
// Follows the Maven layout for net.example:lib:1.0: the dots of the group become folders, then
// come name, version and name-version.jar. It starts with a slash, so it serves as a request path
// and can be appended to "libraries".
const std::string kLibraryPath = "/net/example/lib/1.0/lib-1.0.jar";

// side_requests shows which digest was used: 0 when the entry's own one was enough, 1 when the
// .sha1 file had to be read.
struct LibraryCase {
  const char* name;
  Json entry;                            // "name" is added
  std::optional<std::string> side_file;  // served at the jar URL + ".sha1"
  std::string error;                     // "" for success
  std::size_t side_requests;
};
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.name; }

// A sha1 or sha256 of full length in the entry is used directly, in upper case too. Without one,
// or with the short "abc", the side file decides. It may name the jar after the digest, but must
// be UTF-8 and not blank. The address may end in no slash, one or three, and all have to lead to
// the same path.
const LibraryCase kLibraryCases[] = {
    {"Sha1WithoutSideFile", Json{{"url", "https://maven.fabricmc.net/"}, {"sha1", support::sha1_hex(kLibraryBytes)}},
     std::nullopt, "", 0},
    {"Sha256UpperCase",
     Json{{"url", "https://maven.fabricmc.net"},
          {"sha256", test::upper_case(support::sha256_hex(kLibraryBytes))}},
     std::nullopt, "", 0},
    {"NoDigestReadsSideFile", Json{{"url", "https://maven.fabricmc.net"}},
     support::sha1_hex(kLibraryBytes) + "  lib-1.0.jar\n", "", 1},
    {"TrailingSlashesDropped", Json{{"url", "https://maven.fabricmc.net///"}}, support::sha1_hex(kLibraryBytes), "", 1},
    {"ShortSha1FallsBackToSideFile", Json{{"url", "https://maven.fabricmc.net"}, {"sha1", "abc"}},
     support::sha1_hex(kLibraryBytes), "", 1},
    {"BlankSideFile", Json{{"url", "https://maven.fabricmc.net"}}, " \n\t ", "Chybí Maven checksum", 1},
    {"SideFileNotUtf8", Json{{"url", "https://maven.fabricmc.net"}}, "\xff",
     "invalid utf-8 sequence of 1 bytes from index 0", 1},
    {"SideFileDigestOfOtherBytes", Json{{"url", "https://maven.fabricmc.net"}}, support::sha1_hex("other bytes"),
     "Nesouhlasí integrita souboru libraries" + kLibraryPath, 1},
};

class FabricLibrary : public ::testing::TestWithParam<LibraryCase> {
 protected:
  test::TempDir dir;
  test::HttpsServer server;
  // Built from the server, so it has to be declared after it.
  test::TestNetwork network{server};
};

TEST_P(FabricLibrary, DownloadsAgainstTheChosenDigest) {
  const LibraryCase& c = GetParam();
  server.route("maven.fabricmc.net", kLibraryPath, test::Reply::ok(kLibraryBytes));
  if (c.side_file) server.route("maven.fabricmc.net", kLibraryPath + ".sha1", test::Reply::ok(*c.side_file));
  Json entry = c.entry;
  entry["name"] = "net.example:lib:1.0";
  auto client = installer::client();
  ASSERT_TRUE(client) << client.error();

  auto done = installer::fabric_library(*client, dir.path(), entry);
  // Checked before the branch because the count applies to failures as well as successes.
  EXPECT_EQ(server.count("maven.fabricmc.net", kLibraryPath + ".sha1"), c.side_requests);
  // The strings are joined before the path is formed: kLibraryPath starts with a slash and would
  // replace the temporary folder if it were joined as a path of its own.
  const fs::path stored = dir / ("libraries" + kLibraryPath);
  if (c.error.empty()) {
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(test::read_file(stored), kLibraryBytes);
    EXPECT_EQ(server.count("maven.fabricmc.net", kLibraryPath), 1u);
  } else {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // Bytes that fail their digest must not end up under the final name, where a later step could
    // take them for a finished library.
    EXPECT_FALSE(fs::exists(stored));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FabricLibrary, ::testing::ValuesIn(kLibraryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
