// Partner instances on the synthetic 26.3 world, launched the way Play does: the launch answer fetched from the
// Core API with the launch client and checked, then the instance installed with the download client.
#include "ostrale/partner.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "installer/brivel/launch_answer.hpp"
#include "installer/fetch/net.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/mods/mod_pins.hpp"
#include "installer/progress.hpp"
#include "ostrale/install.hpp"
#include "support/clock.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"
#include "world/catalog.hpp"
#include "world/ostrale_world.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

namespace {
namespace fs = std::filesystem;
using support::OrderedJson;

// The fixture freezes the clock at this value, and both manifest builders get it plus 60'000. The
// manifests' time therefore stays ahead of the clock however long a test takes.
constexpr std::uint64_t kNow = 1'780'000'000'000;

// Name → content of every regular file below a folder.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A folder that does not exist gives an empty map. Without this return, the directory iterator
  // would throw on the missing path.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Keys are relative to the folder, so two maps compare equal exactly when the same names hold
    // the same bytes. Directories are skipped, and an empty one leaves no trace in the result.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::read_file(entry.path());
  }
  return files;
}

// Each test gets its own world, servers and signing key. Members are built in the order declared
// and destroyed in reverse, so the seams are set up after the server and key they take and are
// gone before them. Keep that order when adding members.
class PartnerInstance : public ::testing::Test {
 protected:
  OrderedJson modded(std::string_view slug) const {
    return test::modded_manifest(slug, kNow + 60'000, world.pack.files);
  }
  OrderedJson vanilla(std::string_view slug) const { return test::vanilla_manifest(slug, kNow + 60'000); }

  // Play's two steps: the checked launch answer, then the instance.
  support::Result<installer::brivel::PartnerInstance> launch(std::string_view slug) {
    auto client = support::http::make_client(support::http::profiles::launch());
    if (!client) return support::fail(client.error());
    auto selected = installer::brivel::load(*client, std::string(64, 'a'), slug);
    if (!selected) return support::fail(selected.error());
    // The answer is a variant, and get_if gives null when it holds another alternative. Turning
    // that into an error lets a test report it through the same result as a failed fetch.
    auto* partner = std::get_if<installer::brivel::Partner>(&*selected);
    if (!partner) return support::fail("not a partner answer");
    // The manifest is moved out of the answer, so neither partner nor selected may be read for it
    // afterwards.
    return installer::brivel::install(world.root, std::move(partner->manifest));
  }
  fs::path instance(std::string_view slug) const { return world.root / "instances" / slug; }

  test::TempDir dir;
  test::OstraleWorld world{dir.path()};
  // The launch answer comes from a server of its own, apart from the world's hosts. Its requests
  // are logged separately, so a test can demand a quiet world while launch still fetches its
  // answer.
  test::HttpsServer core{test::HttpsServer::Mode::plain};
  test::CoreApiSeam core_api{core};
  test::FixedClock clock{kNow};
  test::Ed25519Key key;
  test::CatalogKeySeam seam{key};
};

TEST_F(PartnerInstance, ModdedPartnerInstallsFromAnEmptyRootAndVerifies) {
  test::serve_partner(core, key, modded("alpha"));
  auto installed = launch("alpha");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->address, "alpha.partners.test:25565");
  const auto& plan = installed->plan;
  EXPECT_EQ(plan.check.minecraft, "26.3");
  EXPECT_EQ(plan.check.fabric, "0.20.1");
  EXPECT_EQ(plan.check.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(plan.game_dir, instance("alpha") / "game");
  // Java and the assets belong to the shared installation, while the game folder above belongs to
  // the instance alone.
  EXPECT_EQ(plan.java, world.java_home() / "bin/java");
  EXPECT_EQ(plan.assets_root, world.game_dir / "assets");

  // Every mod must exist twice: in the instance, and in the edition's download folder under its
  // SHA-256 digest and name. That second copy is what lets later installs do without a download.
  for (const auto& [name, bytes] : world.mods) {
    EXPECT_EQ(test::read_file(instance("alpha") / "game/mods" / name), bytes);
    EXPECT_TRUE(fs::exists(world.edition / "mod-downloads" / support::sha256_hex(bytes) / name)) << name;
  }
  auto receipt = installer::read_client_receipt_inner(instance("alpha"), true);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->version, "2.1.0");
  EXPECT_EQ(receipt->fabric_version, "0.20.1");
  EXPECT_EQ(test::read_file(instance("alpha") / "game/options.txt"), "onboardAccessibility:false\n");
  EXPECT_FALSE(fs::exists(instance("alpha") / "game/config")) << "the mod settings preset is the edition's only";
  EXPECT_FALSE(fs::exists(world.edition / "ready")) << "a partner install is not the edition's install";
}

// The main class must come straight from the version document, and the loader's version folder
// must not appear. A receipt is still written, with an empty Fabric version.
TEST_F(PartnerInstance, VanillaPartnerRunsTheSameGameWithoutTheLoader) {
  test::serve_partner(core, key, vanilla("beta"));
  auto installed = launch("beta");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->address, "beta.partners.test:25565");
  EXPECT_EQ(installed->plan.check.minecraft, "26.3");
  EXPECT_EQ(installed->plan.check.main_class, world.version["mainClass"].get<std::string>());
  EXPECT_EQ(installed->plan.game_dir, instance("beta") / "game");
  EXPECT_FALSE(fs::exists(world.game_dir / "versions/fabric-loader-0.20.1-26.3"));
  EXPECT_EQ(files_below(instance("beta") / "game/mods").size(), 1u) << "only the receipt";
  EXPECT_EQ(installer::read_client_receipt_inner(instance("beta"), true)->fabric_version, "");
}

TEST_F(PartnerInstance, SecondLaunchOfTheSameServerFetchesNoFile) {
  test::serve_partner(core, key, modded("alpha"));
  auto first = launch("alpha");
  ASSERT_TRUE(first) << first.error();
  const auto mods_before = files_below(instance("alpha") / "game/mods");
  // Both logs are emptied after the first launch, so the counts below belong to the second one
  // alone.
  world.clear_log();
  core.clear_log();

  auto second = launch("alpha");
  ASSERT_TRUE(second) << second.error();
  // Comparing the whole list allows exactly one request, the Java index. Mods, game files and the
  // Java manifest must all come from disk.
  EXPECT_EQ(world.request_paths(), std::vector<std::string>{world.java_index_host() + world.java_index_path()});
  EXPECT_EQ(core.count("127.0.0.1", test::launch_path("alpha")), 1u);
  EXPECT_EQ(files_below(instance("alpha") / "game/mods"), mods_before);
  EXPECT_EQ(second->plan.classpath, first->plan.classpath);
  EXPECT_EQ(installer::runtime_install_progress().downloaded_bytes, 0u);
}

TEST_F(PartnerInstance, LeavesTheEditionsOwnModsAlone) {
  // The edition is installed first, which fills the shared download folder and gives a set of mods
  // to compare with afterwards.
  auto edition = installer::ostrale::install(world.root, world.pack);
  ASSERT_TRUE(edition) << edition.error();
  const auto edition_mods = files_below(world.game_dir / "mods");
  ASSERT_FALSE(edition_mods.empty());

  // Another pack version for the partner: its own receipt, the same cached files.
  auto manifest = modded("alpha");
  manifest["version"] = "9.9.9";
  test::serve_partner(core, key, manifest);
  world.clear_log();
  auto installed = launch("alpha");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(files_below(world.game_dir / "mods"), edition_mods);
  // Other hosts may still be asked, but the mod host may not, because the partner's files have the
  // same digests as those already downloaded.
  for (const auto& path : world.request_paths()) EXPECT_FALSE(path.starts_with("cdn.modrinth.com")) << path;
}

TEST_F(PartnerInstance, RefusedPacksDownloadNothing) {
  const std::string blocked = support::sha256_hex(world.mods.begin()->second);
  struct Case {
    const char* name;
    std::vector<std::string> blocked;
    // Applied to a fresh manifest before it is served. The blocked list goes into the pins
    // instead, so a case can alter either side.
    std::function<void(OrderedJson&)> change;
  };
  const Case cases[] = {
      {"BlockedDigest", {blocked}, [](OrderedJson&) {}},
      {"UnsafeFileName", {}, [](OrderedJson& m) { m["files"][1]["filename"] = "../escape.jar"; }},
      {"HiddenFileName", {}, [](OrderedJson& m) { m["files"][1]["filename"] = ".hidden.jar"; }},
      {"UrlOutsideTheModHost", {},
       [](OrderedJson& m) { m["files"][1]["url"] = "https://github.com/data/AANobbMI/versions/Xy12Zw34/a.jar"; }},
  };
  for (const auto& c : cases) {
    // Held until the end of the iteration, so the digest blocked in the first case does not carry
    // over into the next.
    auto pins = test::scoped_mod_pins({.community = {}, .blocked = c.blocked});
    auto manifest = modded("alpha");
    c.change(manifest);
    test::serve_partner(core, key, manifest);
    auto installed = launch("alpha");
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), "Unapproved mod artifact") << c.name;
  }
  // Checked once after the loop, which covers all the cases together. A missing root shows that
  // the refusal comes before the first folder is made, not just before the first download.
  EXPECT_TRUE(world.request_paths().empty());
  EXPECT_FALSE(fs::exists(world.root));
}

TEST_F(PartnerInstance, BlockedContentUnderAnotherSpellingIsStoppedByTheContentCheck) {
  const std::string blocked = world.mods.begin()->second;
  auto pins = test::scoped_mod_pins({.community = {}, .blocked = {support::sha256_hex(blocked)}});
  auto manifest = modded("alpha");
  std::string upper = support::sha256_hex(blocked);
  // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
  // pass through unchanged.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // This entry must describe the same mod as the first one in world.mods. Otherwise the blocked
  // digest would still stand in the manifest in lower case, and the install would end with
  // "Unapproved mod artifact" instead of the content error expected below.
  manifest["files"][0]["sha256"] = upper;
  test::serve_partner(core, key, manifest);
  auto installed = launch("alpha");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Blocked modpack content");
  EXPECT_FALSE(fs::exists(instance("alpha") / "game/mods"));
}
}  // namespace
