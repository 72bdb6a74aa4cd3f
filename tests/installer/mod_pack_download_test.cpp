// Pack replacements that fetch mod files: the shared mod cache, its temporaries, download failures and progress.
#include <gtest/gtest.h>
#include <unistd.h>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/progress.hpp"
#include "mod_world.hpp"
#include "world/https_server.hpp"

namespace {
namespace fs = std::filesystem;
using modworld::Files;
using modworld::Tree;

// Files is a sorted map, so the pack builders put alpha.jar at files[0] and beta.jar at files[1].
// The cases that read pack.files[0] rely on this order. The sizes add up to 73,000 bytes.
const Files kPack = {{"alpha.jar", std::string(70'000, 'a')}, {"beta.jar", std::string(3'000, 'b')}};

std::string file_path(const std::string& name) { return "/data/AANobbMI/versions/Xy12Zw34/" + name; }

// The network is built from the server, so the server must be declared before it and outlive it.
// Pins, routing and the temporary folder all end with the fixture.
class PackDownload : public ::testing::Test {
 protected:
  void SetUp() override { serve(kPack); }

  // Registering a path again replaces its earlier reply, which the 404 case needs because SetUp
  // has already routed alpha.jar as a success.
  void serve(const Files& files) {
    for (const auto& [name, content] : files) server.route("cdn.modrinth.com", file_path(name), test::Reply::ok(content));
  }

  // Builds the full expected snapshot of game/mods, receipt included. Comparing whole trees makes
  // a leftover or missing entry fail as well as wrong content.
  Tree live(const Files& files, const installer::ModManifest& manifest) {
    Tree tree(files.begin(), files.end());
    tree[".kormeda-receipt.json"] = installer::write_mod_manifest(manifest);
    return tree;
  }

  test::Restore pins_ = modworld::use_plain_pins();
  test::HttpsServer server;
  test::TestNetwork network{server};
  test::TempDir dir;
};

// The second instance has an empty game folder, so its files can come from the cache alone. A
// request count of 1 after both installs proves that.
TEST_F(PackDownload, InstancesSharingACacheFetchEachFileOnce) {
  auto pack = modworld::partner_pack("3", kPack);
  fs::path cache = dir / "ostrale";
  for (const char* slug : {"first", "second"}) {
    fs::path base = dir / "instances" / slug;
    fs::create_directories(base / "game");
    auto done = installer::install_client_pack_inner(base, pack, cache, true);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(modworld::snapshot(base / "game/mods"), live(kPack, pack));
  }
  for (const auto& [name, content] : kPack) EXPECT_EQ(server.count("cdn.modrinth.com", file_path(name)), 1u) << name;
  // Partner entries carry SHA-512 digests, so the cache folder is named by sha512 here, while the
  // other packs below use sha256.
  for (const auto& file : pack.files) {
    EXPECT_EQ(test::read_file(cache / "mod-downloads" / *file.sha512 / file.filename), kPack.at(file.filename));
  }
}

TEST_F(PackDownload, OwnLeftoverTemporaryRemovedOthersKept) {
  auto pack = modworld::ostrale_pack("1.0.0", kPack);
  fs::path folder = dir / "mod-downloads" / *pack.files[0].sha256;
  // The temporary's name holds the process id. One with this process's id is cleared, while one
  // with another number may still be in use and must keep its content.
  auto own = test::write_file(folder / (".alpha.jar-" + std::to_string(::getpid()) + ".tmp"), "stale");
  auto other = test::write_file(folder / ".alpha.jar-4194305.tmp", "another process");
  fs::create_directories(dir / "game");
  auto done = installer::install_client_pack_inner(dir.path(), pack, std::nullopt, false);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(test::read_file(other), "another process");
  EXPECT_EQ(test::read_file(folder / "alpha.jar"), kPack.at("alpha.jar"));
}

TEST_F(PackDownload, FailedDownloadNamesCachePathAndKeepsOldFolder) {
  auto old_pack = modworld::ostrale_pack("1.0.0", {{"beta.jar", kPack.at("beta.jar")}});
  modworld::write_tree(dir / "game/mods", {{"beta.jar", kPack.at("beta.jar")}});
  test::write_file(dir / "game/mods/.kormeda-receipt.json", installer::write_mod_manifest(old_pack));
  auto before = modworld::snapshot(dir / "game/mods");
  server.route("cdn.modrinth.com", file_path("alpha.jar"), test::Reply::status_only(404));
  auto pack = modworld::ostrale_pack("1.0.1", kPack);
  auto done = installer::install_client_pack_inner(dir.path(), pack, std::nullopt, false);
  ASSERT_FALSE(done.has_value());
  // The error starts with the cache path relative to the base, so the text doesn't depend on where
  // the temporary folder lies.
  std::string relative = "mod-downloads/" + *pack.files[0].sha256 + "/alpha.jar";
  EXPECT_EQ(done.error(), relative + " · HTTP status client error (404 Not Found) for url (https://cdn.modrinth.com" +
                              file_path("alpha.jar") + ")");
  EXPECT_EQ(modworld::snapshot(dir / "game/mods"), before);
  EXPECT_FALSE(fs::exists(dir / "game/.kormeda-modpack-transaction"));
  // A missing folder also gives an empty snapshot, so this rules out a leftover temporary without
  // requiring the digest folder to exist.
  EXPECT_TRUE(modworld::snapshot(dir / "mod-downloads" / *pack.files[0].sha256).empty());
}

// Three sources in one pack: alpha.jar is copied from the live folder, beta.jar is downloaded and
// gamma.jar is cached. Of 73,001 bytes, just beta's 3,000 count as remaining.
TEST_F(PackDownload, RemainingBytesCountOnlyFilesToFetch) {
  const Files files = {{"alpha.jar", kPack.at("alpha.jar")}, {"beta.jar", kPack.at("beta.jar")}, {"gamma.jar", "g"}};
  serve(files);
  auto pack = modworld::ostrale_pack("1.0.0", files);
  modworld::write_tree(dir / "game/mods", {{"alpha.jar", files.at("alpha.jar")}});  // live, no receipt
  test::write_file(dir / "mod-downloads" / *pack.files[2].sha256 / "gamma.jar", "g");  // cached
  std::vector<std::optional<std::uint64_t>> remaining;
  std::vector<std::uint64_t> current;
  auto hook = test::scoped_pack_step_hook([&](std::string_view step) {
    if (step == "ready-created" || step == "file-placed") {
      auto progress = installer::runtime_install_progress();
      remaining.push_back(progress.remaining_bytes);
      current.push_back(progress.current);
    }
  });
  auto done = installer::install_client_pack_inner(dir.path(), pack, std::nullopt, false);
  ASSERT_TRUE(done.has_value()) << done.error();
  std::uint64_t beta = files.at("beta.jar").size();
  // ready-created comes before the phase starts; then one entry per file.
  ASSERT_EQ(remaining.size(), 4u);
  // Files are placed in name order. After alpha.jar 3,000 bytes remain, after beta.jar none, and
  // gamma.jar leaves the value at zero.
  EXPECT_EQ(remaining[1], beta);
  EXPECT_EQ(remaining[2], 0u);
  EXPECT_EQ(remaining[3], 0u);
  EXPECT_EQ(std::vector<std::uint64_t>(current.begin() + 1, current.end()), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(server.count("cdn.modrinth.com", file_path("beta.jar")), 1u);
  EXPECT_EQ(server.count("cdn.modrinth.com", file_path("alpha.jar")), 0u);
  EXPECT_EQ(server.count("cdn.modrinth.com", file_path("gamma.jar")), 0u);
}

TEST_F(PackDownload, TestReleasePackFetchedFromCoreApi) {
  test::HttpsServer core(test::HttpsServer::Mode::plain);
  test::CoreApiSeam core_api{core};
  modworld::install_test_release(dir.path());
  auto pack = modworld::test_release_pack("2.0.0", kPack);
  for (const auto& [name, content] : kPack)
    core.route("127.0.0.1", "/api/v1/game/artifacts/2.0.0/" + name, test::Reply::ok(content));
  // Progress is shared by the whole process and may hold bytes from earlier installs, so the
  // difference is compared: 70,000 + 3,000.
  auto before = installer::runtime_install_progress();
  auto done = installer::install_client_pack_inner(dir.path(), pack, std::nullopt, false);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(dir / "game/mods"), live(kPack, pack));
  // Files of a test release pack reach the mods folder without leaving a mod cache behind.
  EXPECT_FALSE(fs::exists(dir / "mod-downloads"));
  auto after = installer::runtime_install_progress();
  EXPECT_EQ(after.downloaded_bytes - before.downloaded_bytes, kPack.at("alpha.jar").size() + kPack.at("beta.jar").size());
  EXPECT_EQ(after.phase, "Instalace dokončena");
  EXPECT_EQ(installer::client_installed_version(dir.path()), "2.0.0");
}
}  // namespace
