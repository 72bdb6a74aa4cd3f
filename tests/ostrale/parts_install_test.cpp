// The Java runtime and the game files installed on their own from the synthetic 26.3 world.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "installer/fetch/net.hpp"
#include "installer/progress.hpp"
#include "ostrale/game.hpp"
#include "ostrale/java.hpp"
#include "support/digest.hpp"
#include "world/ostrale_world.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;

// The Java runtime goes below the edition folder and the game files below the game folder, and
// each can be installed without the other. The client is declared last, so it is made once the
// world stands and is destroyed before it.
class Parts : public ::testing::Test {
 protected:
  support::Result<fs::path> java() { return installer::ostrale::install_java(*client, world.edition); }
  support::Status game(bool fabric) { return installer::ostrale::install_game(*client, world.game_dir, fabric); }
  std::size_t requests_to(const std::string& host) const {
    // Counts exact host matches in the log, which goes back to the start of the test or the last
    // clear_log.
    return std::ranges::count_if(world.vendors.requests(), [&](const auto& r) { return r.host == host; });
  }
  // Requests other than the index and the manifest.
  std::size_t runtime_requests() const {
    return std::ranges::count_if(world.vendors.requests(), [&](const auto& r) {
      return r.host == "piston-data.mojang.com";
    });
  }

  test::TempDir dir;
  test::OstraleWorld world{dir.path()};
  support::Result<support::http::Client> client = installer::client();
};

TEST_F(Parts, JavaRuntimeInstallsWithLicenceCopies) {
  auto home = java();
  ASSERT_TRUE(home.has_value()) << home.error();
  EXPECT_EQ(*home, world.java_home());
  // The manifest is kept under its own SHA-1, so its file name tells which content it holds.
  EXPECT_TRUE(fs::is_regular_file(world.edition / ("java/manifests/" + world.java_manifest_sha1 + ".json")));
  EXPECT_TRUE(fs::is_directory(world.java_home() / "legal/jdk.jfr"));
  EXPECT_EQ(installer::runtime_install_progress().phase, "Java 25");
}

// One edit to an otherwise good Java manifest. The change receives only the "files" object, keyed
// by path within the runtime.
struct ManifestChange {
  const char* name;
  std::function<void(Json& files)> change;
  const char* message;
  bool runtime_fetched;  // whether runtime files were fetched before the failure
};

// Parts already derives from Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base.
class JavaManifestFailures : public Parts, public ::testing::WithParamInterface<ManifestChange> {};

TEST_P(JavaManifestFailures, Message) {
  // A copy is edited and then served, so the world's own manifest stays as it was.
  Json manifest = world.java_manifest;
  GetParam().change(manifest["files"]);
  world.serve_java_manifest(manifest);
  auto home = java();
  ASSERT_FALSE(home.has_value());
  EXPECT_EQ(home.error(), GetParam().message);
  // Both sides are booleans, so the test fails if a bad manifest is noticed too late as well as if
  // it is refused sooner than expected.
  EXPECT_EQ(runtime_requests() > 0, GetParam().runtime_fetched);
}

// Declared at namespace scope so that the case lambdas can use it without a capture. It must stay
// above the instantiation.
const std::string home_folder = "jre.bundle/Contents/Home/";

// The first three cases are refused from the manifest alone, before a runtime file is requested.
// The other five only fail once files have been fetched. The size 536870912 is exactly 512 MiB for
// a single file, so the remaining files take the total beyond that.
INSTANTIATE_TEST_SUITE_P(
    Cases, JavaManifestFailures,
    ::testing::Values(
        ManifestChange{"entries_2001",
                       [](Json& files) {
                         // The condition looks at the number of entries, not at i, so the manifest
                         // ends at exactly 2001 whatever it held before. Starting from 40, for
                         // instance, the loop adds 1961 directories, with i running from 0 to
                         // 1960.
                         for (int i = 0; files.size() < 2001; ++i) files["extra/" + std::to_string(i)] = {{"type", "directory"}};
                       },
                       "Invalid Java manifest", false},
        ManifestChange{"over_512_mib",
                       [](Json& files) { files[home_folder + "lib/modules"]["downloads"]["raw"]["size"] = 536870912; },
                       "Java distribution exceeds the size limit", false},
        ManifestChange{"unknown_type", [](Json& files) { files["jre.bundle/x"] = {{"type", "fifo"}}; },
                       "Unrecognized entry in Java distribution", false},
        ManifestChange{"bin_link",
                       [](Json& files) { files[home_folder + "bin/jar"] = {{"type", "link"}, {"target", "keytool"}}; },
                       "Unexpected Java link outside the licences directory", true},
        ManifestChange{"link_to_folder",
                       [](Json& files) {
                         // The link below resolves to legal/java.base/cldr.md, which is present
                         // but is a directory. A target that exists is therefore not enough.
                         files[home_folder + "legal/java.base/cldr.md"] = {{"type", "directory"}};
                         files[home_folder + "legal/java.sql/cldr.md"] = {{"type", "link"}, {"target", "../java.base/cldr.md"}};
                       },
                       "Java licence must refer to a file", true},
        ManifestChange{"link_target_missing",
                       [](Json& files) {
                         // The same link as in the previous case, this time without an entry for
                         // its target.
                         files[home_folder + "legal/java.sql/cldr.md"] = {{"type", "link"}, {"target", "../java.base/cldr.md"}};
                       },
                       "Java licence target is missing", true},
        ManifestChange{"other_licence_name",
                       [](Json& files) {
                         // Only the target changes. It still lies in the licences directory, but
                         // its file name no longer matches the link's name, LICENSE.
                         files[home_folder + "legal/java.sql/LICENSE"]["target"] = "../java.base/ASSEMBLY_EXCEPTION";
                       },
                       "Unrecognized Java licence link", true},
        ManifestChange{"no_java_executable", [](Json& files) { files.erase(home_folder + "bin/java"); },
                       "The Java 25 executable is missing", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Parts, LicenceCopyNeverWritesThroughAnExistingLink) {
  // The first install puts the licence copies in place, so the second has an existing path to
  // write to.
  ASSERT_TRUE(java().has_value());
  const auto link = world.runtime_folder() / world.licence_links.begin()->first;
  test::write_file(dir / "outside", "untouched");
  // The copy has to go first, because create_symlink fails when the path already exists.
  fs::remove(link);
  fs::create_symlink(dir / "outside", link);
  auto again = java();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Symbolický odkaz v instalační cestě");
  // The error alone would not show that the write was prevented. The target's content does.
  EXPECT_EQ(test::read_file(dir / "outside"), "untouched");
}

TEST_F(Parts, IndexWithoutJava25IsUnavailable) {
  // "250.1" starts with the same digits as 25 but has another major version, so comparing text
  // prefixes would wrongly accept it.
  world.java_index["mac-os-arm64"]["java-runtime-epsilon"][0]["version"]["name"] = "250.1";
  world.vendors.route(world.java_index_host(), world.java_index_path(), test::Reply::ok(world.java_index.dump()));
  auto home = java();
  ASSERT_FALSE(home.has_value());
  EXPECT_EQ(home.error(), "Java 25 is unavailable");
  // The single request is the index itself. No manifest is fetched for a version that is not
  // wanted.
  EXPECT_EQ(world.vendors.requests().size(), 1u);
}

TEST_F(Parts, GameFilesWithoutFabricTouchNoFabricService) {
  ASSERT_TRUE(game(false).has_value());
  EXPECT_EQ(requests_to("meta.fabricmc.net"), 0u);
  EXPECT_EQ(requests_to("maven.fabricmc.net"), 0u);
  EXPECT_FALSE(fs::exists(world.game_dir / "versions/fabric-loader-0.20.1-26.3"));
  EXPECT_TRUE(fs::is_regular_file(world.game_dir / "versions/26.3/26.3.jar"));
  EXPECT_TRUE(fs::is_regular_file(world.game_dir / "assets/log_configs/client-1.21.2.xml"));
  EXPECT_EQ(installer::runtime_install_progress().phase, "Minecraft · assets");
}

TEST_F(Parts, StoredProfileWithItsTimeIsFetchedAgainAndNormalised) {
  const fs::path stored = world.game_dir / "versions/fabric-loader-0.20.1-26.3/fabric-loader-0.20.1-26.3.json";
  // The stored copy differs from the expected form in two ways: it is indented and it still has
  // its time fields.
  test::write_file(stored, world.profile.dump(2));
  ASSERT_TRUE(game(true).has_value());
  EXPECT_EQ(world.vendors.count("meta.fabricmc.net"), 1u);
  Json normalised = world.profile;
  // The installer must store the profile without these two members and in compact form, and the
  // comparison below is byte for byte.
  normalised.erase("time");
  normalised.erase("releaseTime");
  EXPECT_EQ(test::read_file(stored), normalised.dump());
  // The second run starts from the file the first one wrote, which shows that the normalised form
  // is the one that meets the pin.
  world.clear_log();
  ASSERT_TRUE(game(true).has_value());
  EXPECT_EQ(world.vendors.count("meta.fabricmc.net"), 0u) << "a stored profile matching its pin is used";
}

TEST_F(Parts, LoaderIsCheckedAgainstItsPinWhateverTheProfileSays) {
  Json profile = world.profile;
  for (Json& library : profile["libraries"]) {
    // No real jar will have this digest. If the installer took the loader's checksum from the
    // profile, the download would be rejected, so success shows that the pin decides.
    if (library["name"] == "net.fabricmc:fabric-loader:0.20.1") library["sha256"] = std::string(64, 'e');
  }
  world.serve_profile(profile);
  ASSERT_TRUE(game(true).has_value());
  EXPECT_TRUE(fs::is_regular_file(world.game_dir / "libraries/net/fabricmc/fabric-loader/0.20.1/fabric-loader-0.20.1.jar"));
}

TEST_F(Parts, ProfileFailures) {
  world.serve_profile(world.profile);
  // The pins are copied and one digest is replaced, so the profile itself is good and only the
  // expectation is wrong.
  auto pins = world.pins;
  pins.fabric_profile_0_20_1 = std::string(64, 'a');
  auto pinned = test::scoped_pins(pins);
  auto changed = game(true);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), "Fabric profile checksum does not match");
  // An array is valid JSON but cannot be a profile, and it has to be reported as such rather than
  // as a checksum mismatch.
  world.serve_profile(Json::array());
  auto array = game(true);
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error(), "Invalid Fabric profile");
}

// An empty message means that the changed document must still be accepted.
struct VersionChange {
  const char* name;
  std::function<void(Json&)> change;
  const char* message;
};

class VersionDocument : public Parts, public ::testing::WithParamInterface<VersionChange> {};

TEST_P(VersionDocument, Checked) {
  Json version = world.version;
  GetParam().change(version);
  world.serve_version(version);
  auto result = game(true);
  if (std::string(GetParam().message).empty()) {
    ASSERT_TRUE(result.has_value()) << result.error();
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().message);
  }
}

// The major version must be the JSON integer 25. The value 25.0 is numerically equal and "25"
// reads the same, yet both are refused. Logging is the one part here that may be absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionDocument,
    ::testing::Values(
        VersionChange{"major_fraction", [](Json& v) { v["javaVersion"]["majorVersion"] = 25.0; },
                      "Minecraft metadata do not match the Ostrale release"},
        VersionChange{"major_string", [](Json& v) { v["javaVersion"]["majorVersion"] = "25"; },
                      "Minecraft metadata do not match the Ostrale release"},
        VersionChange{"other_component", [](Json& v) { v["javaVersion"]["component"] = "java-runtime-delta"; },
                      "Minecraft metadata do not match the Ostrale release"},
        VersionChange{"id_26_2", [](Json& v) { v["id"] = "26.2"; }, "Minecraft metadata do not match the Ostrale release"},
        VersionChange{"without_logging", [](Json& v) { v.erase("logging"); }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Parts, AssetIndexListingOneHashWithTwoSizesFails) {
  Json index = world.asset_index;
  auto first = index["objects"].begin();
  Json copy = first.value();
  // The copy keeps the hash and adds one to the size, so a 100-byte object would also be listed
  // with 101 bytes. Two names may share a hash, but not with different sizes.
  copy["size"] = copy["size"].get<std::uint64_t>() + 1;
  index["objects"]["zz/other-name"] = copy;
  const std::string bytes = index.dump();
  // The address contains the SHA-1 of the changed index, and the route below uses the part from
  // "/v1/" onwards.
  const std::string url = "https://piston-meta.mojang.com/v1/packages/" + support::sha1_hex(bytes) + "/32.json";
  world.vendors.route("piston-meta.mojang.com", url.substr(url.find("/v1/")), test::Reply::ok(bytes));
  Json version = world.version;
  // Checksum, size and address all have to follow the new bytes. Otherwise the install could fail
  // on the download of the index and never reach the sizes inside it.
  version["assetIndex"]["sha1"] = support::sha1_hex(bytes);
  version["assetIndex"]["size"] = bytes.size();
  version["assetIndex"]["url"] = url;
  world.serve_version(version);
  auto result = game(true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Inconsistent Minecraft asset size");
  EXPECT_EQ(requests_to("resources.download.minecraft.net"), 0u);
}

TEST_F(Parts, MissingSwVersFailsBeforeAnyLibrary) {
  // The world's sw_vers is replaced by a script that prints nothing and exits with 3, so no macOS
  // version can be read from it.
  test::write_executable(world.sw_vers, "#!/bin/sh\nexit 3\n");
  auto result = game(true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "macOS version could not be determined");
  EXPECT_EQ(requests_to("libraries.minecraft.net"), 0u);
}
}  // namespace
