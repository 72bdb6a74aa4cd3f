// The facility's pieces without a network: manifest reading, archive verification, the bundle swap.
#include "hub_update/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "world/archive.hpp"
#include "brivel/build_settings.hpp"
#include "signer.hpp"
#include "support/base64.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using hub_update::Offer;
using hub_update::Version;
using test::ArchiveEntry;

// The version every manifest case is compared with; the expected offers below depend on it.
const Version kRunning = *Version::parse("0.1.60");

// The version is put between quotes but `platforms` goes in as raw JSON, so a case can pass an
// object or the bare word null.
std::string manifest(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version + R"(","notes":"x","platforms":)" + platforms + "}";
}
// The darwin entry has no signature and a url that is no address. Manifests built with it are
// still accepted, which shows that entries for other platforms are not examined. The expected
// results assume a linux-x86_64 build.
std::string linux_entry(const std::string& url = "https://downloads.example.org/hub.tar.gz") {
  return R"({"linux-x86_64":{"url":")" + url + R"(","signature":"c2ln"},"darwin-aarch64":{"url":"x"}})";
}

struct AddressCase {
  std::string url;
  bool allowed;
};

class UpdateAddress : public ::testing::TestWithParam<AddressCase> {};

// A development build, so that loopback http stays usable for a local manifest server.
TEST_P(UpdateAddress, HttpsOrLoopbackHttpWithoutCredentials) {
  ASSERT_FALSE(build_settings::release);
  auto url = support::http::Url::parse(GetParam().url);
  // Every listed address has to parse, even those with credentials or the ftp scheme, so that a
  // refusal comes from address_allowed and not from the parser.
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(hub_update::address_allowed(*url), GetParam().allowed) << GetParam().url;
}

// The port plays no part in the decision. A private network address is not loopback and needs
// HTTPS like a public one, and a user name without a password is already enough for a refusal.
INSTANTIATE_TEST_SUITE_P(Urls, UpdateAddress,
                         ::testing::Values(AddressCase{"https://downloads.example.org/hub.json", true},
                                           AddressCase{"https://downloads.example.org:8443/hub.json", true},
                                           AddressCase{"http://127.0.0.1:47800/hub.json", true},
                                           AddressCase{"http://localhost/hub.json", true},
                                           AddressCase{"http://[::1]:8080/hub.json", true},
                                           AddressCase{"http://downloads.example.org/hub.json", false},
                                           AddressCase{"http://192.168.1.5/hub.json", false},
                                           AddressCase{"https://user@downloads.example.org/hub.json", false},
                                           AddressCase{"https://user:pw@downloads.example.org/hub.json", false},
                                           AddressCase{"ftp://downloads.example.org/hub.json", false}));

struct OfferCase {
  const char* name;
  std::string body;
  std::optional<std::string> offered;  // the offered version; none: no update
};

class ManifestOffers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ManifestOffers, OnlyStrictlyNewerReleasesForThisPlatform) {
  // The result has two layers: an error means the manifest is unusable, while a value that holds
  // no offer means there is nothing to install. The cases here must reach the second layer, so an
  // error fails the test at once.
  auto offer = hub_update::read_manifest(GetParam().body, kRunning);
  ASSERT_TRUE(offer) << offer.error();
  if (!GetParam().offered) {
    EXPECT_FALSE(*offer);
    return;
  }
  ASSERT_TRUE(*offer);
  // The offered version has lost its leading v: a manifest with "v1.0.0" is expected to give
  // "1.0.0".
  EXPECT_EQ((*offer)->version, *GetParam().offered);
  EXPECT_EQ((*offer)->url, "https://downloads.example.org/hub.tar.gz");
  EXPECT_EQ((*offer)->signature, "c2ln");
}

// 0.1.7 is older than 0.1.60 because 7 < 60, although text order would put it after. The version
// is compared before the platforms are read: 0.1.0 with platforms null means no update, not an
// error. A newer version without an entry for this platform is also no update. Build metadata
// counts, so 0.1.60+2 is newer than 0.1.60.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestOffers,
    ::testing::Values(OfferCase{"newer_patch", manifest("0.1.61", linux_entry()), "0.1.61"},
                      OfferCase{"newer_minor", manifest("0.2.0", linux_entry()), "0.2.0"},
                      OfferCase{"leading_v", manifest("v1.0.0", linux_entry()), "1.0.0"},
                      OfferCase{"build_metadata_ranks_above", manifest("0.1.60+2", linux_entry()), "0.1.60+2"},
                      OfferCase{"same_version", manifest("0.1.60", linux_entry()), std::nullopt},
                      OfferCase{"older_version", manifest("0.1.59", linux_entry()), std::nullopt},
                      OfferCase{"numeric_not_text_order", manifest("0.1.7", linux_entry()), std::nullopt},
                      OfferCase{"pre_release_of_running", manifest("0.1.60-rc.1", linux_entry()), std::nullopt},
                      OfferCase{"older_ignores_platforms", manifest("0.1.0", "null"), std::nullopt},
                      OfferCase{"no_entry_for_this_platform", manifest("0.2.0", R"({"darwin-aarch64":{}})"),
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string body;
  // The whole text shown to the user, compared exactly, so any change of wording has to be made
  // here too.
  std::string message;
};

class ManifestRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ManifestRefused, AnswersWhyTheManifestIsUnusable) {
  auto offer = hub_update::read_manifest(GetParam().body, kRunning);
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), GetParam().message);
}

// Every case that names a version beyond the semantic check uses 0.2.0, newer than the running
// 0.1.60; an older one would end as "no update" before the faulty part is looked at. The first
// message includes the JSON parser's own wording and position, so it also depends on that parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRefused,
    ::testing::Values(
        RefusedCase{"not_json", "{", "The update manifest is not usable: EOF while parsing an object at line 1 column 1"},
        RefusedCase{"not_an_object", "[]", "The update manifest is not usable: it is not a JSON object."},
        RefusedCase{"no_version", R"({"platforms":{}})",
                    "The update manifest is not usable: it has no text \"version\"."},
        RefusedCase{"version_not_semantic", manifest("0.2", linux_entry()),
                    "The update manifest is not usable: its version 0.2 is not a semantic version."},
        RefusedCase{"no_platforms", R"({"version":"0.2.0"})",
                    "The update manifest is not usable: it has no object \"platforms\"."},
        RefusedCase{"no_signature", manifest("0.2.0", R"({"linux-x86_64":{"url":"https://a.example/x"}})"),
                    "The update manifest is not usable: linux-x86_64 has no text \"signature\"."},
        RefusedCase{"plain_http_archive", manifest("0.2.0", linux_entry("http://downloads.example.org/hub.tar.gz")),
                    "The update archive address is not an HTTPS address: http://downloads.example.org/hub.tar.gz"}),
    [](const auto& info) { return std::string(info.param.name); });

// Archive verification: one signer whose key is configured, and the ways a signature is refused.
struct VerifyFixture : ::testing::Test {
  test::Signer signer;
  std::string archive = "the archive bytes";
  // Members are initialised in the order they are declared, so `signer` must stay above `key`.
  // Each test gets a new fixture and with it a new key pair.
  support::minisign::PublicKey key = *support::minisign::parse_public_key(signer.public_key_text());

  // The four-line signature text is wrapped in Base64 once more, as verify_archive expects it from
  // a manifest. `announced` fills both version members unchanged, so a leading v stays in both.
  // The url stays empty because the archive bytes are handed over directly.
  Offer offer(const std::string& signature_text, const std::string& announced = "0.2.0") const {
    return Offer{.version = announced, .announced = announced, .url = "", .signature = support::base64_encode(signature_text)};
  }
  // Signs the fixture's archive, so the comment and the algorithm are the only things that vary.
  std::string signed_with(const std::string& comment, bool prehashed = true) const {
    return signer.signature_text(archive, {.prehashed = prehashed, .trusted_comment = comment});
  }
};

struct VersionCase {
  const char* name;
  std::string comment;
  std::string announced;
  std::optional<std::string> message;  // none: accepted
};

// VerifyFixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class SignedVersionRule : public VerifyFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SignedVersionRule, RequiresTheAnnouncedVersion) {
  const auto& c = GetParam();
  // The last argument demands a signed version. All cases carry a valid signature over this
  // archive, so a refusal can only come from the version rule.
  auto verified = hub_update::verify_archive(key, offer(signed_with(c.comment), c.announced), archive, true);
  if (!c.message) {
    EXPECT_TRUE(verified) << verified.error();
  } else {
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), *c.message);
  }
}

// Leading v letters are dropped on both sides before comparing: "vv0.2.0" matches "0.2.0". Texts
// that are not semantic versions match when they are equal, as "build-7" does. Build metadata
// counts, so 0.2.0+1 is not 0.2.0. In "note:version:0.2.0" the word version does not begin a
// tab-separated field, so no version is found at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedVersionRule,
    ::testing::Values(
        VersionCase{"equal", "timestamp:1\tfile:hub.tar.gz\tversion:0.2.0", "0.2.0", std::nullopt},
        VersionCase{"v_on_the_signed_side", "version:vv0.2.0", "0.2.0", std::nullopt},
        VersionCase{"v_on_the_announced_side", "version:0.2.0", "v0.2.0", std::nullopt},
        VersionCase{"first_field_counts", "version:0.2.0\tversion:0.3.0", "0.2.0", std::nullopt},
        VersionCase{"exact_text_when_not_semantic", "version:build-7", "build-7", std::nullopt},
        VersionCase{"missing", "timestamp:1\tfile:hub.tar.gz", "0.2.0",
                    "The update signature does not state the version it was signed for."},
        VersionCase{"different", "version:0.1.99", "0.2.0",
                    "The update signature is for version 0.1.99, not for the announced 0.2.0."},
        VersionCase{"different_build", "version:0.2.0+1", "0.2.0",
                    "The update signature is for version 0.2.0+1, not for the announced 0.2.0."},
        VersionCase{"not_a_field_start", "note:version:0.2.0", "0.2.0",
                    "The update signature does not state the version it was signed for."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VerifyFixture, RefusesTamperingAndOtherKeys) {
  const std::string good = signed_with("version:0.2.0");
  EXPECT_TRUE(hub_update::verify_archive(key, offer(good), archive, true));
  // The legacy form, which signs the archive itself and not its digest, is accepted as well.
  EXPECT_TRUE(hub_update::verify_archive(key, offer(signed_with("version:0.2.0", false)), archive, true));

  EXPECT_EQ(hub_update::verify_archive(key, offer(good), archive + "x", true).error(),
            "The update signature does not verify.");
  std::string comment_changed = good;
  comment_changed.replace(comment_changed.find("version:0.2.0"), 13, "version:0.2.1");
  // The offer announces 0.2.1 to agree with the altered comment. The version rule would then be
  // satisfied, and the comment's own signature is the one thing left to refuse it.
  EXPECT_EQ(hub_update::verify_archive(key, offer(comment_changed, "0.2.1"), archive, true).error(),
            "The trusted comment of the update signature does not verify.");
  test::Signer stranger;
  // The stranger's random id does not match the configured key, which gives this message and not
  // the one for a signature that fails.
  EXPECT_EQ(hub_update::verify_archive(key, offer(stranger.signature_text(archive, {.trusted_comment = "version:0.2.0"})),
                                       archive, true)
                .error(),
            "The update was signed with another key.");
  Offer not_base64 = offer(good);
  // Even a trailing newline is refused. Symbol 10 is the newline's character code, and its offset
  // is the index of the last character, size - 1.
  not_base64.signature += "\n";
  EXPECT_EQ(hub_update::verify_archive(key, not_base64, archive, true).error(),
            "The update signature is not valid Base64: Invalid symbol 10, offset " +
                std::to_string(not_base64.signature.size() - 1) + ".");
}

// Turning the setting off removes only the demand for a version: the same comment passes with the
// right archive, and a changed archive still fails.
TEST_F(VerifyFixture, VersionIsNotAskedForWhenTheSettingIsOff) {
  EXPECT_TRUE(hub_update::verify_archive(key, offer(signed_with("timestamp:1")), archive, false));
  EXPECT_FALSE(hub_update::verify_archive(key, offer(signed_with("timestamp:1")), archive + "x", false));
}

// The swap: an installation folder `hub` with the old executable, beside which the update unpacks.
struct SwapFixture : ::testing::Test {
  test::TempDir dir;
  fs::path folder = dir / "hub";
  // Built from `folder`, which is built from `dir`, so the three members have to keep this order.
  hub_update::Installation installation{folder, "brivel-hub"};

  // The new bundles have no old-only.txt. Its absence after an update shows that the folder was
  // replaced as a whole and not merged with the old one; its presence after a refusal shows that
  // nothing was removed.
  void SetUp() override {
    test::write_file(folder / "brivel-hub", "old");
    test::write_file(folder / "brivel-hub-installation", "");
    test::write_file(folder / "old-only.txt", "old");
  }
  // Lists everything directly inside the temporary folder, so an unpacking folder or a set-aside
  // old bundle left behind would appear. Directory order is unspecified, which does not matter
  // while the expected list has a single name.
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    return names;
  }
  // The marker file is not checked, which lets the test that removes it use this helper too.
  void expect_old_untouched() const {
    EXPECT_EQ(test::read_file(folder / "brivel-hub"), "old");
    EXPECT_TRUE(fs::exists(folder / "old-only.txt"));
    EXPECT_EQ(siblings(), std::vector<std::string>{"hub"});
  }
};

TEST_F(SwapFixture, GoodArchiveReplacesTheFolderAndLeavesNothingBeside) {
  // The top folder's name differs from the installation's on purpose: its contents must end up
  // under `hub`, and the name bundle-0.2.0 must not survive.
  const std::string archive = test::tar_gz({ArchiveEntry::folder("bundle-0.2.0"),
                                            ArchiveEntry::file("bundle-0.2.0/brivel-hub", "#!/bin/sh\n", 0755),
                                            ArchiveEntry::file("bundle-0.2.0/brivel-hub-installation", ""),
                                            ArchiveEntry::folder("bundle-0.2.0/share"),
                                            ArchiveEntry::file("bundle-0.2.0/share/page.txt", "new"),
                                            ArchiveEntry::symlink("bundle-0.2.0/share/link.txt", "page.txt")});
  auto executable = hub_update::install_bundle(installation, archive);
  ASSERT_TRUE(executable) << executable.error();
  // The returned path lies in the installation folder, not in the place where the archive was
  // unpacked, so it is still valid after the swap.
  EXPECT_EQ(*executable, folder / "brivel-hub");
  EXPECT_EQ(test::read_file(folder / "brivel-hub"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(folder / "brivel-hub").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Reading through the link shows that it was unpacked with its relative target and still
  // resolves after the folder was moved into place.
  EXPECT_EQ(test::read_file(folder / "share" / "link.txt"), "new");
  EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
  EXPECT_TRUE(fs::exists(folder / "brivel-hub-installation"));
  EXPECT_EQ(siblings(), std::vector<std::string>{"hub"});
}

// A folder that a release did not put there (a build tree, ~/.local/bin) is never swapped away: the update is
// refused and nothing in or beside it changes. A marker that is a link or a folder does not count.
TEST_F(SwapFixture, OnlyAMarkedFolderIsReplaced) {
  // This archive is a good one, marker included, and the last step installs it. The refusals
  // before that can therefore only come from the state of the installed folder.
  const std::string archive = test::tar_gz({ArchiveEntry::file("b/brivel-hub", "new", 0755),
                                            ArchiveEntry::file("b/brivel-hub-installation", "")});
  const std::string refusal = "Brivel Hub cannot update itself because " + folder.string() +
                              " is not a Brivel Hub installation folder (it holds no brivel-hub-installation file)."
                              " Install the new version by hand.";
  fs::remove(folder / "brivel-hub-installation");
  auto unmarked = hub_update::install_bundle(installation, archive);
  ASSERT_FALSE(unmarked);
  EXPECT_EQ(unmarked.error(), refusal);
  expect_old_untouched();

  // A folder of that name exists too, so a check for mere existence would accept it.
  fs::create_directory(folder / "brivel-hub-installation");
  auto folder_marker = hub_update::install_bundle(installation, archive);
  ASSERT_FALSE(folder_marker);
  EXPECT_EQ(folder_marker.error(), refusal);
  fs::remove(folder / "brivel-hub-installation");

  test::write_file(dir / "elsewhere", "");
  // The link points to an existing regular file, so a check that follows links would take it for a
  // marker.
  fs::create_symlink(dir / "elsewhere", folder / "brivel-hub-installation");
  auto linked_marker = hub_update::install_bundle(installation, archive);
  ASSERT_FALSE(linked_marker);
  EXPECT_EQ(linked_marker.error(), refusal);
  // expect_old_untouched cannot be used here, because the link's target stands beside `hub` and
  // would count as a sibling.
  EXPECT_EQ(test::read_file(folder / "brivel-hub"), "old");
  // Removes the link itself, not its target. The target goes in the next line, so the sibling
  // check at the end finds only `hub`.
  fs::remove(folder / "brivel-hub-installation");
  fs::remove(dir / "elsewhere");

  // An empty regular file is enough; the update is accepted without any content in the marker.
  test::write_file(folder / "brivel-hub-installation", "");
  auto marked = hub_update::install_bundle(installation, archive);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(test::read_file(folder / "brivel-hub"), "new");
  EXPECT_FALSE(fs::exists(folder / "old-only.txt"));
  EXPECT_EQ(siblings(), std::vector<std::string>{"hub"});
}

struct BadArchiveCase {
  const char* name;
  std::vector<ArchiveEntry> entries;
  std::string message;
};

// As with SignedVersionRule, the fixture already has a Test base, so only the parameter interface
// is added.
class BadArchive : public SwapFixture, public ::testing::WithParamInterface<BadArchiveCase> {};

TEST_P(BadArchive, IsRefusedAndTheOldBundleStays) {
  // The installation is complete and marked by SetUp, so the archive alone decides the outcome.
  auto executable = hub_update::install_bundle(installation, test::tar_gz(GetParam().entries));
  ASSERT_FALSE(executable);
  EXPECT_EQ(executable.error(), GetParam().message);
  expect_old_untouched();
}

// Some archives break more than one rule, and the message shows which is reported. The archive
// without an executable also lacks the marker, yet the executable is named. The climbing path, the
// escaping link and the hard link are named although their archives have no marker either. From
// a/escape, "../../x" goes up once to the unpacking folder and once more beyond it. The linked
// executable is refused even though its target is an executable file in the same folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArchive,
    ::testing::Values(
        BadArchiveCase{"two_folders",
                       {ArchiveEntry::file("a/brivel-hub", "x", 0755), ArchiveEntry::file("b/brivel-hub", "x", 0755)},
                       "The update archive does not hold exactly one application folder."},
        BadArchiveCase{"file_beside_the_folder",
                       {ArchiveEntry::file("a/brivel-hub", "x", 0755), ArchiveEntry::file("readme", "x")},
                       "The update archive does not hold exactly one application folder."},
        BadArchiveCase{"only_a_file", {ArchiveEntry::file("brivel-hub", "x", 0755)},
                       "The update archive does not hold exactly one application folder."},
        BadArchiveCase{"empty", {}, "The update archive does not hold exactly one application folder."},
        BadArchiveCase{"no_executable", {ArchiveEntry::file("a/other", "x", 0755)},
                       "The update archive holds no executable brivel-hub."},
        BadArchiveCase{"no_marker", {ArchiveEntry::file("a/brivel-hub", "x", 0755)},
                       "The update archive holds no brivel-hub-installation file beside brivel-hub."},
        BadArchiveCase{"executable_without_execute_bit", {ArchiveEntry::file("a/brivel-hub", "x", 0644)},
                       "The update archive holds no executable brivel-hub."},
        BadArchiveCase{"executable_is_a_link",
                       {ArchiveEntry::file("a/real", "x", 0755), ArchiveEntry::symlink("a/brivel-hub", "real")},
                       "The update archive holds no executable brivel-hub."},
        BadArchiveCase{"climbing_path", {ArchiveEntry::file("a/brivel-hub", "x", 0755), ArchiveEntry::file("../evil", "x")},
                       "The update archive holds an unsafe path."},
        BadArchiveCase{"link_out_of_the_folder",
                       {ArchiveEntry::file("a/brivel-hub", "x", 0755), ArchiveEntry::symlink("a/escape", "../../x")},
                       "The update archive holds a link that leaves its folder."},
        BadArchiveCase{"hard_link",
                       {ArchiveEntry::file("a/brivel-hub", "x", 0755), ArchiveEntry::hardlink("a/copy", "a/brivel-hub")},
                       "The update archive holds an entry that is neither a file, a folder nor a link."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwapFixture, NotAnArchiveIsRefused) {
  auto executable = hub_update::install_bundle(installation, "not a gzip stream");
  // The wording is left open here; what counts is the refusal and that no half-unpacked folder
  // stays behind.
  ASSERT_FALSE(executable);
  expect_old_untouched();
}

// Runs `body` in a child without the right to write `dir` (as nobody when the tests run as root).
bool without_write_access(const fs::path& dir, const std::function<bool()>& body) {
  // Replaces the mode with read and search for everyone, 0555: the child can still enter the
  // folder and list it but cannot create or rename entries in it.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // A separate process is used because giving up root cannot be undone, and the remaining tests
  // need their rights.
  const pid_t child = fork();
  if (child == 0) {
    // Root is not held back by permission bits, so the child must change its user. The group goes
    // first: after setuid the process would no longer be allowed to change it. Exit code 2 keeps a
    // failed change from passing as a success.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // _exit ends the child without running destructors or exit handlers, so the copied fixture
    // does not delete the parent's temporary folder.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Write access has to come back before the temporary folder can be emptied. This runs only after
  // the child has ended, so the child never sees it.
  fs::permissions(dir, fs::perms::owner_all);
  // A child killed by a signal, or one that could not change its user, counts as false, just like
  // a body that returned false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SwapFixture, UnwritableParentIsReportedWithoutElevation) {
  // This archive has no marker, which would bring its own refusal. The expected text is about the
  // parent folder, so write access is settled before the bundle's contents are judged.
  const std::string archive = test::tar_gz({ArchiveEntry::file("a/brivel-hub", "x", 0755)});
  // World-readable so that the unprivileged child can reach the installation.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // The comparison happens inside the child and comes back as its exit code, because a failed
  // EXPECT there would not be counted in the parent.
  const bool refused = without_write_access(dir.path(), [&] {
    auto executable = hub_update::install_bundle(installation, archive);
    return !executable && executable.error() == "Brivel Hub cannot update itself because " + dir.path().string() +
                                                    " is not writable. Install the new version by hand.";
  });
  EXPECT_TRUE(refused);
  expect_old_untouched();
}
}  // namespace
