/*
 * Drives pack installation, recovery, receipt reading and version lookup against real folders in a
 * temporary directory, comparing whole trees before and after. A replacement is assembled in a
 * transaction folder inside game, the live mods folder is parked there as "previous", the new one
 * takes its place and the parked one ends under modpack-backups. Recovery tells from the folders
 * present how far an interrupted run came, and installation runs it before judging the live
 * folder. The receipt inside the mods folder links these parts: it says which files the pack owns
 * and which version is installed. Cases that need new files place them in the cache by hand, so no
 * server is involved.
 */
#include "installer/mods/mod_pack.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "installer/commands.hpp"
#include "installer/mods/mod_files.hpp"
#include "installer/progress.hpp"
#include "mod_world.hpp"
#include "runtime/dir.hpp"

namespace {
namespace fs = std::filesystem;
using modworld::Files;
using modworld::Tree;

// Compared word for word. It covers unknown entries as well as a folder or link that sits under
// the name of a pack file.
const char* kUnexpected = "Herní balíček obsahuje neočekávané soubory. Nic nebylo odstraněno.";

// Going from kOld to kNew covers a file that stays, one that goes and one that is added. In name
// order new-only.jar is files[0] of the new pack and shared.jar is files[1], which the cases below
// index directly.
const Files kOld = {{"shared.jar", "shared bytes"}, {"old-only.jar", "old bytes"}};
const Files kNew = {{"shared.jar", "shared bytes"}, {"new-only.jar", "new bytes"}};

// The pins stay in force as long as pins_ lives. dir must be declared before pack, whose base is
// taken from its path.
class PackBaseTest : public ::testing::Test {
 protected:
  test::Restore pins_ = modworld::use_plain_pins();

  test::TempDir dir;
  modworld::PackBase pack{dir.path()};

  // A mods folder that holds `files` and the receipt of `manifest`.
  void install_by_hand(const Files& files, const installer::ModManifest& manifest) {
    // Nothing checks that the files match the manifest. Cases use this to build folders that
    // differ from their receipt.
    modworld::write_tree(pack.mods(), files);
    test::write_file(pack.mods() / ".kormeda-receipt.json", installer::write_mod_manifest(manifest));
  }

  // Puts a pack's files into the cache below the pack base, so a replacement needs no download.
  void seed_cache(const installer::ModManifest& manifest, const Files& files) {
    // Needs a SHA-256 digest in each entry, so it can't serve partner packs, whose sha256 is
    // empty. A manifest name absent from the files makes at() throw.
    for (const auto& file : manifest.files) {
      test::write_file(pack.base / "mod-downloads" / *file.sha256 / file.filename, files.at(file.filename));
    }
  }

  Tree expected_live(const Files& files, const installer::ModManifest& manifest) {
    Tree tree(files.begin(), files.end());
    tree[".kormeda-receipt.json"] = installer::write_mod_manifest(manifest);
    return tree;
  }
};

// Recovery: one case per state of the transaction folder.
struct RecoveryCase {
  const char* name;
  Files live;       // game/mods ("" key absent → no folder)
  // Tells a missing mods folder from an empty one, which the map alone can't express.
  bool has_live;
  bool has_transaction;
  // Read only when has_transaction is set, since the previous folder lies inside the transaction
  // folder.
  bool has_previous;
  Files previous;
  // After recovery:
  Files expected_live;
  // True when recovery must move the previous folder to the backups instead of putting it back or
  // having none to move.
  bool expect_backup;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// Without "previous" the swap has not begun, so the live folder stays as it was. With "previous"
// but no live folder the swap stopped halfway and the old folder goes back. With both, the new
// folder is in place and the old one becomes a backup.
const RecoveryCase kRecoveryCases[] = {
    {"Steady", kOld, true, false, false, {}, kOld, false},
    {"SteadyWithoutMods", {}, false, false, false, {}, {}, false},
    {"Assembling", kOld, true, true, false, {}, kOld, false},
    {"AssemblingFirstInstall", {}, false, true, false, {}, {}, false},
    {"Parked", {}, false, true, true, kOld, kOld, false},
    {"Swapped", kNew, true, true, true, kOld, kNew, true},
};

class Recovery : public PackBaseTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, EndsInSteadyState) {
  const auto& c = GetParam();
  if (c.has_live) modworld::write_tree(pack.mods(), c.live);
  if (c.has_transaction) {
    // A half-built ready folder is present in each interrupted state. It must vanish with the
    // transaction folder and never reach the live mods.
    modworld::write_tree(pack.transaction() / "ready", {{"partial.jar", "half"}});
    if (c.has_previous) modworld::write_tree(pack.transaction() / "previous", c.previous);
  }
  auto recovered = installer::recover_pack(pack.base);
  ASSERT_TRUE(recovered.has_value()) << recovered.error();
  EXPECT_FALSE(fs::exists(pack.transaction()));
  // The snapshot of a missing folder is an empty tree, so the cases without a live folder compare
  // against an empty map.
  EXPECT_EQ(modworld::snapshot(pack.mods()), Tree(c.expected_live.begin(), c.expected_live.end()));
  auto backups = pack.backup_folders();
  if (c.expect_backup) {
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(modworld::snapshot(backups[0]), Tree(c.previous.begin(), c.previous.end()));
    // A backup folder is named by the process id, a dash and at least 19 digits.
    std::regex name(std::to_string(::getpid()) + "-[0-9]{19,}");
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), name)) << backups[0];
  } else {
    EXPECT_TRUE(backups.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Recovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The link target is relative to the game folder and exists, so following the link would work.
// Recovery must refuse it instead and leave the target in place.
TEST_F(PackBaseTest, RecoveryRefusesTransactionFolderThatIsALink) {
  fs::create_directories(pack.base / "game" / "elsewhere");
  fs::create_symlink("elsewhere", pack.transaction());
  auto recovered = installer::recover_pack(pack.base);
  ASSERT_FALSE(recovered.has_value());
  EXPECT_EQ(recovered.error(), "Symbolický odkaz v instalační cestě");
  EXPECT_TRUE(fs::exists(pack.base / "game" / "elsewhere"));
}

// Both folders exist, so the swap is done and the old folder should move to the backups. A plain
// file blocks that path, and recovery must report the failure without losing either folder.
TEST_F(PackBaseTest, BackupFolderBlockedByAFileKeepsTheParkedFolder) {
  modworld::write_tree(pack.mods(), kNew);
  modworld::write_tree(pack.transaction() / "previous", kOld);
  test::write_file(pack.backups(), "not a folder");
  auto recovered = installer::recover_pack(pack.base);
  ASSERT_FALSE(recovered.has_value());
  EXPECT_EQ(recovered.error(), "File exists (os error 17)");
  EXPECT_EQ(modworld::snapshot(pack.transaction() / "previous"), Tree(kOld.begin(), kOld.end()));
  EXPECT_EQ(modworld::snapshot(pack.mods()), Tree(kNew.begin(), kNew.end()));
}

// Receipts.
class Receipt : public PackBaseTest {};

TEST_F(Receipt, ReadsValidReceipt) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  install_by_hand(kOld, manifest);
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), manifest);
}

// The fallback file beside the game folder is read because the mods folder has no receipt at all.
TEST_F(Receipt, FallbackFileServesWhenReceiptMissing) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  test::write_file(pack.base / "installed-client-pack.json", installer::write_mod_manifest(manifest));
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), manifest);
}

// A receipt that exists but can't be parsed hides the fallback, even though the fallback is valid
// here.
TEST_F(Receipt, FallbackNotUsedWhenReceiptInvalid) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  test::write_file(pack.mods() / ".kormeda-receipt.json", "{");
  test::write_file(pack.base / "installed-client-pack.json", installer::write_mod_manifest(manifest));
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), std::nullopt);
}

// The limit is inclusive: 262,144 bytes are read and 262,145 are not. Trailing spaces leave the
// JSON valid, so size is the one thing that differs between the two reads.
TEST_F(Receipt, SizeLimit) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  auto text = installer::write_mod_manifest(manifest);
  test::write_file(pack.mods() / ".kormeda-receipt.json", text + std::string(262'144 - text.size(), ' '));
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), manifest);
  test::write_file(pack.mods() / ".kormeda-receipt.json", text + std::string(262'145 - text.size(), ' '));
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), std::nullopt);
}

// The link leads to a valid manifest, so being a link is the sole reason for the empty answer.
TEST_F(Receipt, LinkIsIgnored) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  test::write_file(pack.base / "elsewhere.json", installer::write_mod_manifest(manifest));
  fs::create_directories(pack.mods());
  fs::create_symlink(pack.base / "elsewhere.json", pack.mods() / ".kormeda-receipt.json");
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), std::nullopt);
}

// The last argument picks the rule set. The same receipt is accepted as a partner receipt and
// rejected as an ordinary one.
TEST_F(Receipt, ValidatedByTheRulesOfItsKind) {
  auto partner = modworld::partner_pack("5", kOld);  // SHA-512 digests, a free version text
  install_by_hand(kOld, partner);
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, true), partner);
  EXPECT_EQ(installer::read_client_receipt_inner(pack.base, false), std::nullopt);
}

// Installation.
class PackInstall : public PackBaseTest {
 protected:
  // Without a cache argument the files are cached below the pack base itself.
  support::Status install(const installer::ModManifest& manifest, bool partner = false,
                          std::optional<fs::path> cache = std::nullopt) {
    return installer::install_client_pack_inner(pack.base, manifest, cache, partner);
  }
};

TEST_F(PackInstall, AlreadyInstalledPackChangesNothing) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  install_by_hand(kOld, manifest);
  // The snapshot covers the whole base, so a new backup, cache or transaction folder would show up
  // as a change too.
  auto before = modworld::snapshot(pack.base);
  auto done = install(manifest);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.base), before);
  // The phase stays at verification with 1 of 1, as no replacement was started.
  auto progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.phase, "Ověření herního balíčku");
  EXPECT_EQ(progress.current, 1u);
  EXPECT_EQ(progress.total, 1u);
}

TEST_F(PackInstall, ReplacesFromCacheAndKeepsOldFolderAsBackup) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  install_by_hand(kOld, old_pack);
  seed_cache(new_pack, {{"new-only.jar", "new bytes"}, {"shared.jar", "shared bytes"}});
  // With its cached copy gone, shared.jar has the old live folder as its one local source. The
  // entry in files[1] is shared.jar because names are sorted.
  fs::remove(pack.base / "mod-downloads" / *new_pack.files[1].sha256 / "shared.jar");  // shared.jar: copied from live
  auto done = install(new_pack);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kNew, new_pack));
  auto backups = pack.backup_folders();
  ASSERT_EQ(backups.size(), 1u);
  // The backup still holds shared.jar, so reusing a live file must copy it and not move it.
  EXPECT_EQ(modworld::snapshot(backups[0]), expected_live(kOld, old_pack));
  EXPECT_FALSE(fs::exists(pack.transaction()));
  auto progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.phase, "Instalace dokončena");
  EXPECT_EQ(progress.current, 1u);
}

// There is no old mods folder to park, so the swap must succeed without one and leave no backup.
TEST_F(PackInstall, FirstInstallWithoutModsFolder) {
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  seed_cache(new_pack, kNew);
  fs::create_directories(pack.base / "game");
  auto done = install(new_pack);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kNew, new_pack));
  EXPECT_TRUE(pack.backup_folders().empty());
}

// Files come from the cache below another base, and no second cache may appear below the pack
// base.
TEST_F(PackInstall, SeparateCacheBase) {
  test::TempDir shared;
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  for (const auto& file : new_pack.files)
    test::write_file(shared / "mod-downloads" / *file.sha256 / file.filename, kNew.at(file.filename));
  fs::create_directories(pack.base / "game");
  auto done = install(new_pack, false, shared.path());
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kNew, new_pack));
  EXPECT_FALSE(fs::exists(pack.base / "mod-downloads"));
}

struct RefusalCase {
  const char* name;
  // Changes the installed mods folder after setup and before the snapshot, so the disturbance
  // itself counts as the state to preserve.
  std::function<void(const fs::path& mods)> disturb;
  const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The cases with shared.jar replace a name both packs own. In the link case the target holds the
// right bytes, yet a link is still refused. old-only.jar belongs to the old receipt alone and
// therefore has its own message.
const RefusalCase kRefusals[] = {
    {"StrayDsStore", [](const fs::path& mods) { test::write_file(mods / ".DS_Store", "finder"); }, kUnexpected},
    {"StrayUserMod", [](const fs::path& mods) { test::write_file(mods / "mine.jar", "user mod"); }, kUnexpected},
    {"FolderNamedLikePackFile", [](const fs::path& mods) { fs::remove(mods / "shared.jar"); fs::create_directories(mods / "shared.jar"); }, kUnexpected},
    {"LinkNamedLikePackFile", [](const fs::path& mods) { fs::rename(mods / "shared.jar", mods / "../shared.jar"); fs::create_symlink("../shared.jar", mods / "shared.jar"); }, kUnexpected},
    {"OldPackFileNotARegularFile", [](const fs::path& mods) { fs::remove(mods / "old-only.jar"); fs::create_directories(mods / "old-only.jar"); }, "Dříve spravovaný mod není běžný soubor."},
};

class PackRefusal : public PackInstall, public ::testing::WithParamInterface<RefusalCase> {};

// The cache holds all new files, so a refusal can't come from a failed download. Comparing the
// whole base shows that neither the mods nor the cache were touched and no transaction folder
// remains.
TEST_P(PackRefusal, NothingMoved) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  install_by_hand(kOld, old_pack);
  seed_cache(new_pack, kNew);
  GetParam().disturb(pack.mods());
  auto before = modworld::snapshot(pack.base);
  auto done = install(new_pack);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), GetParam().error);
  EXPECT_EQ(modworld::snapshot(pack.base), before);
}

INSTANTIATE_TEST_SUITE_P(Table, PackRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The pack files are all present with the right content, but without a receipt nothing accounts
// for extra.jar, so the install stops.
TEST_F(PackInstall, StrayWithoutReceiptRefused) {
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  modworld::write_tree(pack.mods(), kNew);
  test::write_file(pack.mods() / "extra.jar", "?");
  auto before = modworld::snapshot(pack.base);
  auto done = install(new_pack);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), kUnexpected);
  EXPECT_EQ(modworld::snapshot(pack.base), before);
}

// Ownership goes by the name in the old receipt and not by content. The edited file doesn't block
// the replacement, and its changed bytes survive in the backup.
TEST_F(PackInstall, StrayListedInOldReceiptEndsInBackup) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  Files modified = kOld;
  modified["old-only.jar"] = "edited by the user";  // listed in the receipt, no longer its content
  install_by_hand(modified, old_pack);
  seed_cache(new_pack, kNew);
  auto done = install(new_pack);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kNew, new_pack));
  auto backups = pack.backup_folders();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(modworld::snapshot(backups[0]), expected_live(modified, old_pack));
}

// The receipt is one byte over the size limit and counts as absent. The mod files are complete, so
// the folder is rebuilt from them without a cache. The second call finds a readable receipt and
// adds no further backup.
TEST_F(PackInstall, UnreadableReceiptRebuildsCompleteFolderOnce) {
  auto manifest = modworld::ostrale_pack("1.0.0", kOld);
  modworld::write_tree(pack.mods(), kOld);
  test::write_file(pack.mods() / ".kormeda-receipt.json", std::string(262'145, ' '));
  auto done = install(manifest);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kOld, manifest));
  EXPECT_EQ(pack.backup_folders().size(), 1u);
  auto again = install(manifest);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(pack.backup_folders().size(), 1u);
}

// Renaming the mods folder recreates a stop between the two halves of the swap. The call must
// first put the folder back. The pack then counts as installed, so no backup is made.
TEST_F(PackInstall, InterruptedSwapRestoredOnNextCall) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  install_by_hand(kOld, old_pack);
  fs::create_directories(pack.transaction());
  fs::rename(pack.mods(), pack.transaction() / "previous");
  auto done = install(old_pack);
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(modworld::snapshot(pack.mods()), expected_live(kOld, old_pack));
  EXPECT_FALSE(fs::exists(pack.transaction()));
  EXPECT_TRUE(pack.backup_folders().empty());
}

// One entry without a SHA-256 digest, here new-only.jar, is enough to stop the whole install. The
// live folder stays and no transaction folder is left.
TEST_F(PackInstall, OstraleFileWithoutDigestStopsBeforeAnyChange) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  install_by_hand(kOld, old_pack);
  auto before = modworld::snapshot(pack.mods());
  auto unchecked = modworld::ostrale_pack("1.0.1", kNew);
  unchecked.files[0].sha256.reset();
  auto done = install(unchecked);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Missing mod digest");
  EXPECT_EQ(modworld::snapshot(pack.mods()), before);
  EXPECT_FALSE(fs::exists(pack.transaction()));
}

TEST_F(PackInstall, CacheFolderBlockedByAFileFailsBeforeAnyDownload) {
  auto old_pack = modworld::ostrale_pack("1.0.0", kOld);
  install_by_hand(kOld, old_pack);
  auto before = modworld::snapshot(pack.mods());
  auto new_pack = modworld::ostrale_pack("1.0.1", kNew);
  // A plain file occupies each path where a digest folder is needed, so creating the folder fails
  // with "File exists".
  for (const auto& file : new_pack.files) test::write_file(pack.base / "mod-downloads" / *file.sha256, "not a folder");
  auto done = install(new_pack);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "File exists (os error 17)");
  EXPECT_EQ(modworld::snapshot(pack.mods()), before);
  EXPECT_FALSE(fs::exists(pack.transaction()));
}

// The base has no release marker, and the refusal must come before even the game folder is
// created.
TEST_F(PackInstall, TestReleasePackNeedsInstalledRelease) {
  auto manifest = modworld::test_release_pack("2.0.0", {{"a.jar", "a"}});
  auto done = install(manifest);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Nejprve dokonči instalaci Minecraftu");
  EXPECT_FALSE(fs::exists(pack.base / "game"));
}

// The blocked list holds SHA-256 digests while partner entries carry SHA-512, so the file content
// has to be hashed for this check. It applies to a pack that is already installed too, which the
// second call shows.
TEST_F(PackInstall, PartnerFilesCheckedForBlockedContent) {
  auto partner = modworld::partner_pack("5", kNew);
  install_by_hand(kNew, partner);
  auto done = install(partner, true);
  ASSERT_TRUE(done.has_value()) << done.error();
  // The returned guard must be kept in a variable, because the blocked pins last as long as it
  // does.
  auto blocked = modworld::use_plain_pins({support::sha256_hex("new bytes")});
  auto refused = install(partner, true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Blocked modpack content");
}

// The blocked file waits in the cache under its correct SHA-512 digest, so a matching digest
// doesn't exempt it. The refusal must leave the old folder live and clear the transaction folder.
TEST_F(PackInstall, PartnerReplacementStoppedByBlockedContentKeepsOldFolder) {
  auto old_pack = modworld::partner_pack("4", kOld);
  auto new_pack = modworld::partner_pack("5", kNew);
  install_by_hand(kOld, old_pack);
  test::write_file(pack.base / "mod-downloads" / *new_pack.files[0].sha512 / "new-only.jar", "new bytes");
  auto blocked = modworld::use_plain_pins({support::sha256_hex("new bytes")});
  auto before = modworld::snapshot(pack.mods());
  auto done = install(new_pack, true);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Blocked modpack content");
  EXPECT_EQ(modworld::snapshot(pack.mods()), before);
  EXPECT_FALSE(fs::exists(pack.transaction()));
}

// Installed versions.
class InstalledVersion : public PackBaseTest {};

// A matching receipt and folder give no version while the base release itself is not installed.
TEST_F(InstalledVersion, NoneWithoutTestRelease) {
  auto manifest = modworld::test_release_pack("2.0.0", {{"a.jar", "a"}});
  install_by_hand({{"a.jar", "a"}}, manifest);
  EXPECT_EQ(installer::client_installed_version(pack.base), std::nullopt);
}

// Without a receipt the answer falls back to the version text in the release marker.
TEST_F(InstalledVersion, ReleaseIdWithoutReceipt) {
  modworld::install_test_release(pack.base);
  EXPECT_EQ(installer::client_installed_version(pack.base), "test-1.21.1-fabric-0.16.14");
}

// The receipt's version counts only while the folder matches it. Replacing "a" with "b" keeps the
// size at one byte, so the change shows in the digest alone, and the answer falls back to the
// release id.
TEST_F(InstalledVersion, ReceiptVersionWhenFolderMatches) {
  modworld::install_test_release(pack.base);
  auto manifest = modworld::test_release_pack("2.0.0", {{"a.jar", "a"}});
  install_by_hand({{"a.jar", "a"}}, manifest);
  EXPECT_EQ(installer::client_installed_version(pack.base), "2.0.0");
  test::write_file(pack.mods() / "a.jar", "b");
  EXPECT_EQ(installer::client_installed_version(pack.base), "test-1.21.1-fabric-0.16.14");
}

// An extra file breaks the match just as changed content does, though the file listed in the
// receipt is intact.
TEST_F(InstalledVersion, ReleaseIdWhenFolderHoldsMore) {
  modworld::install_test_release(pack.base);
  auto manifest = modworld::test_release_pack("2.0.0", {{"a.jar", "a"}});
  install_by_hand({{"a.jar", "a"}, {"b.jar", "b"}}, manifest);
  EXPECT_EQ(installer::client_installed_version(pack.base), "test-1.21.1-fabric-0.16.14");
}

// The pack version of a partner instance, as the immediate command answers it.
class SelectedVersion : public ::testing::Test {
 protected:
  test::Restore pins_ = modworld::use_plain_pins();
  test::TempDir dir;
  // The first function captures this and reads dir when called, so dir must stay alive as long as
  // app is used.
  platform::App app{[this]() -> support::Result<fs::path> { return dir.path(); }, [](fs::path) {}};
  fs::path instance(const std::string& slug) { return dir / "kormeda-runtime" / "instances" / slug; }
};

struct SlugCase {
  std::string slug;
  bool valid;
};

// A slug has 2 to 63 characters from lower-case letters, digits and hyphens and can't start with a
// hyphen. The pairs "a" and "ab", and 63 and 64 times x, sit on either side of the length limits.
const SlugCase kSlugs[] = {
    {"a", false}, {"ab", true}, {"0a", true}, {"a-b", true}, {"-ab", false}, {"Ab", false}, {"a_b", false},
    {"a.b", false}, {"a/b", false}, {"", false}, {std::string(63, 'x'), true}, {std::string(64, 'x'), false},
};

// The quotes keep the empty slug visible in failure output.
void PrintTo(const SlugCase& c, std::ostream* os) { *os << '"' << c.slug << '"'; }

class Slug : public SelectedVersion, public ::testing::WithParamInterface<SlugCase> {};

// A valid slug whose instance doesn't exist gives an empty version and no error. An error is
// reserved for slugs that break the rule.
TEST_P(Slug, Rule) {
  auto answer = installer::runtime_selected_version(runtime::root(app), GetParam().slug);
  if (GetParam().valid) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, std::nullopt);
  } else {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "Invalid server selection");
  }
}

// No name generator is given, because slugs such as "a/b" or the empty one are not valid test
// names. The cases are numbered instead.
INSTANTIATE_TEST_SUITE_P(Table, Slug, ::testing::ValuesIn(kSlugs));

// The version text of a partner pack is free, so "release-7" must come back unchanged as a JSON
// string.
TEST_F(SelectedVersion, ReceiptVersionOfInstance) {
  auto partner = modworld::partner_pack("release-7", kNew);
  test::write_file(instance("survival") / "game/mods/.kormeda-receipt.json", installer::write_mod_manifest(partner));
  auto answer = installer::selected_version_command(runtime::root(app), "survival");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, support::OrderedJson("release-7"));
}

TEST_F(SelectedVersion, NullWithoutReceiptOrWithInvalidOne) {
  auto answer = installer::selected_version_command(runtime::root(app), "survival");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  auto ostrale_only = modworld::ostrale_pack("1.0.0", kNew);
  // A server path instead of a full repository URL makes this receipt invalid for a partner
  // instance. The command then answers null, the same as with no receipt.
  ostrale_only.files[0].url = "/kormeda/downloads/ostrale/new-only.jar";
  test::write_file(instance("survival") / "game/mods/.kormeda-receipt.json", installer::write_mod_manifest(ostrale_only));
  answer = installer::selected_version_command(runtime::root(app), "survival");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_TRUE(answer->is_null());
}

// The root is passed on as a result that may hold an error. The slug is valid here, so the text
// must be the root's own error, unchanged.
TEST_F(SelectedVersion, RootFailurePassedOn) {
  platform::App homeless{[]() -> support::Result<fs::path> { return support::fail("unknown path"); }, [](fs::path) {}};
  auto answer = installer::runtime_selected_version(runtime::root(homeless), "survival");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "unknown path");
}
}  // namespace
