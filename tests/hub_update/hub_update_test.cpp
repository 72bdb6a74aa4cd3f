// The update commands against the loopback HTTPS server, with key pairs made for each case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "world/archive.hpp"
#include "hub_update/commands.hpp"
#include "hub_update/settings.hpp"
#include "installer/busy.hpp"
#include "installer/lock.hpp"
#include "signer.hpp"
#include "support/base64.hpp"
#include "support/http.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"
#include "support/process.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using test::ArchiveEntry;

const std::string kHost(test::outside_host);
const std::string kManifestPath = "/brivel/downloads/hub-update.json";
const std::string kArchivePath = "/releases/brivel-hub-linux-x86_64.tar.gz";
// Czech for: another process is using the game environment right now.
const std::string kLockMessage = "Herní prostředí právě používá jiný proces";

// What one published release consists of; the defaults make a good one.
struct Release {
  std::string version = "0.2.0";
  // Separate from version, so that the manifest can announce one version while the signature
  // states another.
  std::optional<std::string> signed_version = "0.2.0";  // none: no version field in the trusted comment
  const test::Signer* signer = nullptr;                  // none: the configured key
  bool prehashed = true;
  bool tamper_archive = false;
  bool tamper_comment = false;
};

// Gives each case its own server, key pair and temporary folders, with an installed old hub in
// folder and the lock kept under root. A case publishes a release, runs check or install, and then
// looks at the answer, the request counts, the files and the recorded restarts.
class HubUpdate : public ::testing::Test {
 protected:
  test::HttpsServer server;
  test::TestNetwork network{server};
  test::Signer signer;
  test::TempDir dir;
  // Built from dir, as is root, so dir has to be declared above them.
  fs::path folder = dir / "apps" / "hub";
  fs::path root = dir / "runtime";
  std::vector<fs::path> restarts;
  std::string published_archive;  // the bytes the last publish() serves
  // The restart is only recorded, so this process lives on and can examine the finished
  // installation.
  platform::App app{.data_dir = [this] { return support::Result<fs::path>(dir.path()); },
                    .request_restart = [this](fs::path executable) { restarts.push_back(std::move(executable)); }};

  void SetUp() override {
    // The flag is shared by the whole process. Left taken, it would make later installs answer
    // runtime_busy and hide the real cause.
    ASSERT_FALSE(installer::ACTIVE.load()) << "an earlier case left the busy flag taken";
    use_settings({.endpoints = {"https://" + kHost + kManifestPath},
                  .pubkey = signer.public_key_setting(),
                  .require_signed_version = true});
    seams_.add(test::scoped_set(&hub_update::testing::set_installation, hub_update::Installation{folder, "brivel-hub"}));
    test::write_file(folder / "brivel-hub", "old");
    test::write_file(folder / "brivel-hub-installation", "");
  }
  // An installed update keeps the busy flag until the process ends with the restart, which this process does not.
  void TearDown() override {
    // Refused installs clear the flag themselves, which their cases check, so only a recorded
    // restart calls for a release here.
    if (!restarts.empty()) installer::release_busy();
  }
  void use_settings(hub_update::Settings settings) {
    // Stacks another override on the earlier ones; all of them last until the fixture is
    // destroyed.
    seams_.add(test::scoped_set(&hub_update::testing::set_settings, std::move(settings)));
  }
  // The last member is destroyed first, so the overrides are undone while the server, signer and
  // folders they relate to still exist.
  test::Seams seams_;

  // The new bundle: its executable writes a marker beside the installation folder when started.
  static std::string bundle() {
    // Everything sits under one top folder, which is not kept in the installed path: VERSION ends
    // up directly in folder. The executable needs mode 0755 to be started, and its marker lands in
    // apps, one level above the hub folder.
    return test::tar_gz({ArchiveEntry::folder("brivel-hub-0.2.0"),
                         ArchiveEntry::file("brivel-hub-0.2.0/brivel-hub",
                                        "#!/bin/sh\nprintf 'new hub started' > \"$(dirname \"$0\")/../marker\"\n", 0755),
                         ArchiveEntry::file("brivel-hub-0.2.0/brivel-hub-installation", ""),
                         ArchiveEntry::file("brivel-hub-0.2.0/VERSION", "0.2.0\n")});
  }

  // Signs first and tampers afterwards, so the signature belongs to the untouched data. The
  // trusted comment is a list of tab-separated fields, to which version:0.2.0 is added by default.
  void publish(const Release& release) {
    std::string archive = bundle();
    std::string comment = "timestamp:1767225600\tfile:brivel-hub-linux-x86_64.tar.gz";
    if (release.signed_version) comment += "\tversion:" + *release.signed_version;
    const test::Signer& by = release.signer ? *release.signer : signer;
    std::string signature = by.signature_text(archive, {.prehashed = release.prehashed, .trusted_comment = comment});
    // Both texts are 11 characters long, so only one digit of the signed comment changes and the
    // rest of the signature text keeps its place.
    if (release.tamper_comment) signature.replace(signature.find("timestamp:1"), 11, "timestamp:2");
    // Flips a single bit in the middle byte; the length stays the same, so only the signature can
    // reveal it.
    if (release.tamper_archive) archive[archive.size() / 2] ^= 0x20;
    publish_manifest(release.version, support::base64_encode(signature));
    server.route(kHost, kArchivePath, test::Reply::ok(archive));
    // Kept after any tampering, for cases that serve the same bytes through a handler of their
    // own.
    published_archive = archive;
  }
  // The values are pasted into the JSON unescaped, so they must not contain quotes or backslashes.
  // The default signature is enough for versions that are not newer.
  void publish_manifest(const std::string& version, const std::string& signature = "c2ln") {
    server.route(kHost, kManifestPath,
                 test::Reply::ok(R"({"version":")" + version + R"(","pub_date":"2026-12-25T00:00:00Z","platforms":{)" +
                                 R"("linux-x86_64":{"url":"https://)" + kHost + kArchivePath + R"(","signature":")" +
                                 signature + R"("}}})"));
  }

  support::Result<support::OrderedJson> check() { return hub_update::check_command(app); }
  support::Result<support::OrderedJson> install(const std::string& expected) {
    return hub_update::install_command(app, root, expected);
  }

  // Neither the busy flag nor the lock is held any more, and nothing was installed.
  void expect_released_and_untouched() {
    EXPECT_FALSE(installer::ACTIVE.load());
    // Taking the lock is the proof that it is free. A case that holds it must let go before
    // calling this.
    auto lock = installer::lock_runtime(root);
    EXPECT_TRUE(lock) << lock.error();
    EXPECT_EQ(test::read_file(folder / "brivel-hub"), "old");
    // Only the hub folder itself may remain in apps; a leftover unpacked or set-aside copy would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(restarts.empty());
  }
};

TEST_F(HubUpdate, NoContentAnswersNull) {
  server.route(kHost, kManifestPath, test::Reply::status_only(204));
  EXPECT_EQ(check(), support::OrderedJson(nullptr));
}

// In semantic versioning a pre-release comes before its release, so 0.1.60-rc.1 is older than
// 0.1.60.
TEST_F(HubUpdate, SameOrOlderVersionAnswersNull) {
  for (const std::string version : {"0.1.60", "0.1.59", "0.1.60-rc.1"}) {
    publish_manifest(version);
    EXPECT_EQ(check(), support::OrderedJson(nullptr)) << version;
  }
}

// The leading v of the announced version is dropped from the answer. The lock and the busy flag
// are both held by others here, and the check must neither need them nor fetch the archive.
TEST_F(HubUpdate, NewerVersionIsOfferedWithoutTakingFlagOrLock) {
  publish(Release{.version = "v0.2.0"});
  auto held = installer::lock_runtime(root);
  ASSERT_TRUE(held);
  auto game = installer::BusyGuard::take("busy");  // a game runs: the check still answers
  ASSERT_TRUE(game);
  EXPECT_EQ(check(), support::OrderedJson("0.2.0"));
  EXPECT_EQ(server.count(kHost, kArchivePath), 0u);
}

TEST_F(HubUpdate, FailedCheckAnswersTheClientText) {
  server.route(kHost, kManifestPath, test::Reply::status_only(500));
  auto answer = check();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "HTTP status server error (500 Internal Server Error) for url (https://" + kHost + kManifestPath + ")");
}

TEST_F(HubUpdate, RedirectsAreFollowedOnlyToAllowedAddresses) {
  publish(Release{});
  const std::string moved = "/moved/hub-update.json";
  server.route(kHost, moved, test::Reply::redirect("https://" + kHost + kManifestPath));
  use_settings({.endpoints = {"https://" + kHost + moved}, .pubkey = signer.public_key_setting()});
  EXPECT_EQ(check(), support::OrderedJson("0.2.0"));

  // Replaces the route with a redirect from HTTPS to plain HTTP, which must be refused.
  server.route(kHost, moved, test::Reply::redirect("http://" + kHost + kManifestPath));
  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("error following redirect")) << refused.error();
  // The one request comes from the first check; the refused redirect did not reach the manifest.
  EXPECT_EQ(server.count(kHost, kManifestPath), 1u);
}

TEST_F(HubUpdate, UnusableSettingsAnswerTheFacilityMessage) {
  use_settings({.endpoints = {"http://" + kHost + kManifestPath}, .pubkey = signer.public_key_setting()});
  EXPECT_EQ(check().error(), "The update endpoint is not an HTTPS address: http://" + kHost + kManifestPath);
  use_settings({.endpoints = {"https://" + kHost + kManifestPath}, .pubkey = "PLACEHOLDER"});
  EXPECT_EQ(check().error(), "The update public key is not a valid minisign public key.");
  // Both settings are refused before anything is sent.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(HubUpdate, GoodUpdateSwapsTheFolderAndRestartsIntoTheNewExecutable) {
  publish(Release{});
  ASSERT_EQ(check(), support::OrderedJson("0.2.0"));
  auto answer = install("0.2.0");
  ASSERT_TRUE(answer) << answer.error();

  EXPECT_EQ(test::read_file(folder / "VERSION"), "0.2.0\n");
  // Counted before the new executable runs, because its marker file would be a second entry in
  // apps.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
  // The restart must name the usual path of the executable, not a temporary place where the bundle
  // was unpacked.
  ASSERT_EQ(restarts, std::vector<fs::path>{folder / "brivel-hub"});
  support::ChildInvocation child_invocation;
  child_invocation.program = restarts[0];
  // The script calls dirname, so it needs a search path.
  child_invocation.env = {"PATH=/usr/bin:/bin"};
  auto started = support::run_captured(child_invocation, {}, std::chrono::seconds(30));
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(started->status.success());
  EXPECT_EQ(test::read_file(folder.parent_path() / "marker"), "new hub started");

  // Both stay taken until the process ends with the restart.
  EXPECT_TRUE(installer::ACTIVE.load());
  EXPECT_EQ(installer::lock_runtime(root).error(), kLockMessage);
}

TEST_F(HubUpdate, CheckAnswersWhileAnUpdateIsDownloading) {
  publish(Release{});
  const std::string archive = published_archive;
  std::promise<void> downloading;
  std::promise<void> checked;
  // A shared future can be copied into the handler, which a plain std::future does not allow.
  std::shared_future<void> checked_done = checked.get_future().share();
  // The archive is served only after the concurrent check has answered.
  server.route(kHost, kArchivePath, [&, checked_done](const test::LoggedRequest&) {
    // A promise can be set only once, so the archive must be requested exactly once in this case.
    downloading.set_value();
    checked_done.wait();
    return test::Reply::ok(archive);
  });
  // Install needs its own thread: the handler holds the archive back until the check in this
  // thread is done.
  std::thread installing([&] {
    auto answer = install("0.2.0");
    EXPECT_TRUE(answer) << answer.error();
  });
  // From here the install is known to be in the middle of its download, so the check really
  // overlaps it.
  downloading.get_future().wait();
  EXPECT_TRUE(installer::ACTIVE.load());
  EXPECT_EQ(check(), support::OrderedJson("0.2.0"));
  // Has to come before the join; otherwise the handler and this thread would wait for each other.
  checked.set_value();
  installing.join();
  EXPECT_EQ(restarts.size(), 1u);
}

// In the legacy form of minisign the signature covers the archive itself rather than its BLAKE2b
// hash, so it takes a different path of verification.
TEST_F(HubUpdate, LegacySignatureIsAcceptedToo) {
  publish(Release{.prehashed = false});
  auto answer = install("0.2.0");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(restarts.size(), 1u);
}

struct RefusedRelease {
  const char* name;
  Release release;
  std::string message;
};

class RefusedUpdate : public HubUpdate, public ::testing::WithParamInterface<RefusedRelease> {};

TEST_P(RefusedUpdate, AnswersTheFacilityMessageAndReleasesFlagAndLock) {
  test::Signer stranger;
  Release release = GetParam().release;
  // The parameters are built before any case runs and cannot point to a signer made here, so this
  // row is picked by its name.
  if (std::string(GetParam().name) == "another_key") release.signer = &stranger;
  publish(release);
  auto answer = install("0.2.0");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), GetParam().message);
  // The archive was fetched once: these refusals come after the download and before anything is
  // installed.
  EXPECT_EQ(server.count(kHost, kArchivePath), 1u);
  expect_released_and_untouched();
}

// Each row departs from a good release in its signing, so each message can be tied to its cause.
// In the last row both the archive and the comment verify, and only the comparison of 0.1.99 with
// 0.2.0 stops the update.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUpdate,
    ::testing::Values(
        RefusedRelease{"tampered_archive", {.tamper_archive = true}, "The update signature does not verify."},
        RefusedRelease{"tampered_legacy_archive",
                       {.prehashed = false, .tamper_archive = true},
                       "The update signature does not verify."},
        RefusedRelease{"another_key", {}, "The update was signed with another key."},
        RefusedRelease{"tampered_trusted_comment",
                       {.tamper_comment = true},
                       "The trusted comment of the update signature does not verify."},
        RefusedRelease{"no_signed_version",
                       {.signed_version = std::nullopt},
                       "The update signature does not state the version it was signed for."},
        RefusedRelease{"different_signed_version",
                       {.signed_version = "0.1.99"},
                       "The update signature is for version 0.1.99, not for the announced 0.2.0."}),
    [](const auto& info) { return std::string(info.param.name); });

// The busy flag is tested before all else: no lock file is created and no request is sent.
TEST_F(HubUpdate, RunningSessionAnswersBusyWithoutARequest) {
  publish(Release{});
  auto game = installer::BusyGuard::take("busy");
  ASSERT_TRUE(game);
  EXPECT_EQ(install("0.2.0").error(), "runtime_busy");
  EXPECT_TRUE(installer::ACTIVE.load());  // still the session's
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(root / ".runtime.lock"));
}

// The lock comes after the flag and before the manifest request. When it cannot be had, the flag
// just taken must be given back, or no game or update could start any more.
TEST_F(HubUpdate, HeldLockAnswersTheLockMessageAndClearsTheFlag) {
  publish(Release{});
  auto other = installer::lock_runtime(root);
  ASSERT_TRUE(other);
  EXPECT_EQ(install("0.2.0").error(), kLockMessage);
  EXPECT_FALSE(installer::ACTIVE.load());
  EXPECT_TRUE(server.requests().empty());
  *other = support::Fd();
  expect_released_and_untouched();
}

struct ChangedCase {
  const char* name;
  std::string expected;  // what the page asks for
  std::optional<std::string> published;  // what the manifest offers at install time; none: 204
};

class ChangedUpdate : public HubUpdate, public ::testing::WithParamInterface<ChangedCase> {};

// The version the page asks for must equal the offered one exactly, and this is settled before the
// archive is requested.
TEST_P(ChangedUpdate, AnswersUpdateChangedAndReleasesFlagAndLock) {
  const auto& c = GetParam();
  if (c.published) {
    // The signature states the same version as the manifest, so the mismatch with the requested
    // version is the only reason to refuse.
    publish(Release{.version = *c.published, .signed_version = *c.published});
  } else {
    server.route(kHost, kManifestPath, test::Reply::status_only(204));
  }
  EXPECT_EQ(install(c.expected).error(), "update_changed");
  EXPECT_EQ(server.count(kHost, kArchivePath), 0u);
  expect_released_and_untouched();
}

// The last three rows mean the same version to a reader but differ as text. The requested version
// is not normalised: v0.2.0 is refused although 0.2.0 is on offer.
INSTANTIATE_TEST_SUITE_P(Cases, ChangedUpdate,
                         ::testing::Values(ChangedCase{"newer_published", "0.2.0", "0.3.0"},
                                           ChangedCase{"withdrawn", "0.2.0", std::nullopt},
                                           ChangedCase{"nothing_newer", "0.2.0", "0.1.60"},
                                           ChangedCase{"letter_case", "0.2.0-RC.1", "0.2.0-rc.1"},
                                           ChangedCase{"surrounding_blanks", " 0.2.0", "0.2.0"},
                                           ChangedCase{"leading_v", "v0.2.0", "0.2.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Install reads the manifest again instead of relying on the earlier check, so a release published
// in between is noticed and not installed unasked.
TEST_F(HubUpdate, ManifestChangedBetweenCheckAndInstall) {
  publish(Release{});
  ASSERT_EQ(check(), support::OrderedJson("0.2.0"));
  publish(Release{.version = "0.2.1", .signed_version = "0.2.1"});
  EXPECT_EQ(install("0.2.0").error(), "update_changed");
  expect_released_and_untouched();
}

TEST_F(HubUpdate, UnreachableManifestAtInstallAnswersTheClientText) {
  server.route(kHost, kManifestPath, test::Reply::status_only(503));
  EXPECT_EQ(install("0.2.0").error(), "HTTP status server error (503 Service Unavailable) for url (https://" + kHost +
                                          kManifestPath + ")");
  expect_released_and_untouched();
}

TEST_F(HubUpdate, FailedArchiveDownloadAnswersTheClientText) {
  publish(Release{});
  // Overrides only the archive route; the manifest from publish stays valid, so the install gets
  // as far as the download.
  server.route(kHost, kArchivePath, test::Reply::status_only(404));
  EXPECT_EQ(install("0.2.0").error(),
            "HTTP status client error (404 Not Found) for url (https://" + kHost + kArchivePath + ")");
  expect_released_and_untouched();
}

TEST_F(HubUpdate, ArchiveAnnouncedAboveTheCapIsRefusedAtItsHead) {
  publish(Release{});
  test::Reply huge = test::Reply::ok(bundle());
  // Announces 600 MiB but sends just 1024 bytes, so the refusal can only rest on the announced
  // length, not on counting what arrives.
  huge.announce = 600u * 1024 * 1024;
  huge.send_only = 1024;
  server.route(kHost, kArchivePath, huge);
  EXPECT_EQ(install("0.2.0").error(), "The update archive is larger than 512 MiB.");
  expect_released_and_untouched();
}

TEST_F(HubUpdate, StalledArchiveDownloadEnds) {
  publish(Release{});
  auto scale = test::scoped_timeout_scale(1.0 / 60);  // the 60 s stall limit becomes 1 s
  test::Reply stalled = test::Reply::ok(bundle());
  // The reply would come after 6 s, while the scaled limit is 1 s. Ending in under 5 s therefore
  // shows that the limit cut it off.
  stalled.delay = std::chrono::seconds(6);
  server.route(kHost, kArchivePath, stalled);
  const auto start = std::chrono::steady_clock::now();
  auto answer = install("0.2.0");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("for url (https://" + kHost + kArchivePath + ")"), std::string::npos) << answer.error();
  EXPECT_LT(took, std::chrono::seconds(5));
  expect_released_and_untouched();
}
}  // namespace
