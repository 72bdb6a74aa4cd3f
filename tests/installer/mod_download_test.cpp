/*
 * Runs installer::mod_download against a test HTTPS server that answers for cdn.modrinth.com, and
 * checks the returned status, the file left on disk and the progress counters. A test registers a
 * reply with serve(), optionally changes the entry or the destination, then calls download(). The
 * entry always describes kContent, so a case provokes a refusal by serving something else.
 * Progress is read through free functions rather than the fixture, so tests compare readings taken
 * before and after the download.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_files.hpp"
#include "installer/progress.hpp"
#include "mod_world.hpp"
#include "world/https_server.hpp"

namespace {
namespace fs = std::filesystem;

const std::string kContent(100'000, 'm');  // two body pieces
const std::string kModPath = "/data/AANobbMI/versions/Xy12Zw34/a.jar";

class ModDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // Building the client can fail, so it happens here and not in a member initialiser; a fatal
    // failure in SetUp makes gtest skip the test body.
    auto built = support::http::make_client(support::http::profiles::pack());
    ASSERT_TRUE(built.has_value()) << built.error();
    client.emplace(std::move(*built));
    installer::phase("test", 1);
    // Announces three times the file size, so one finished download of 100,000 bytes must leave
    // 200,000 remaining.
    installer::phase_bytes(kContent.size() * 3);
  }

  void serve(test::Reply reply) { server.route("cdn.modrinth.com", kModPath, std::move(reply)); }
  // Reads entry and destination at call time, so a test can change entry.url or create the file
  // first.
  support::Status download() { return installer::mod_download(*client, destination, entry); }

  test::HttpsServer server;
  test::TestNetwork network{server};
  test::HttpsServer core{test::HttpsServer::Mode::plain};  // before the client, which keeps its connection open
  std::optional<support::http::Client> client;
  test::TempDir dir;
  fs::path destination = dir / "a.jar";
  installer::ModEntry entry = modworld::sha512_entry("a.jar", kContent);
};

TEST_F(ModDownload, WritesVerifiedFileAndCountsProgress) {
  serve(test::Reply::ok(kContent));
  auto before = installer::runtime_install_progress();
  auto done = download();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(test::read_file(destination), kContent);
  auto after = installer::runtime_install_progress();
  EXPECT_EQ(after.file_name, "a.jar");
  EXPECT_EQ(after.downloaded_bytes - before.downloaded_bytes, kContent.size());
  EXPECT_EQ(after.remaining_bytes, kContent.size() * 2);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "KORMEDA-Hub/0.1.60");
}

struct BodyCase {
  const char* name;
  std::string body;
  std::size_t written;  // bytes left in the destination
};

// gtest finds this by argument-dependent lookup and prints the case name instead of dumping the
// object's raw bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ModDownloadBody : public ModDownload, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ModDownloadBody, WrongLengthRefused) {
  serve(test::Reply::ok(GetParam().body));
  auto before = installer::runtime_install_progress();
  auto done = download();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Nesouhlasí kontrolní součet nebo velikost modu");
  // A refused body stays on disk and counts as downloaded, yet the remaining bytes do not drop.
  EXPECT_EQ(fs::file_size(destination), GetParam().written);
  auto after = installer::runtime_install_progress();
  EXPECT_EQ(after.downloaded_bytes - before.downloaded_bytes, GetParam().written);
  EXPECT_EQ(after.remaining_bytes, before.remaining_bytes);
}

// Both longer bodies leave 100,001 bytes, even the one of 600,000: a single byte past the expected
// size proves the mismatch, and reading stops there. The last case has the right length, so only
// the checksum can refuse it.
INSTANTIATE_TEST_SUITE_P(Table, ModDownloadBody,
                         ::testing::Values(BodyCase{"OneByteMore", kContent + "x", kContent.size() + 1},
                                           BodyCase{"FarLonger", kContent + std::string(500'000, 'x'), kContent.size() + 1},
                                           BodyCase{"OneByteShort", kContent.substr(1), kContent.size() - 1},
                                           BodyCase{"SameLengthOtherBytes", std::string(kContent.size(), 'n'), kContent.size()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModDownload, ErrorStatusLeavesNoDestination) {
  serve(test::Reply::status_only(404));
  auto done = download();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "HTTP status client error (404 Not Found) for url (https://cdn.modrinth.com" + kModPath + ")");
  // Unlike a body mismatch, an error status is refused before the destination is created.
  EXPECT_FALSE(fs::exists(destination));
}

TEST_F(ModDownload, RedirectNotFollowed) {
  serve(test::Reply::redirect("https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/b.jar"));
  auto done = download();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Stažení modu nebylo úspěšné");
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_EQ(server.count("cdn.modrinth.com", "/data/AANobbMI/versions/Xy12Zw34/b.jar"), 0u);
}

TEST_F(ModDownload, FailedWriteOfTheLastPieceGivesTheWriteError) {
  // A longer body arrives; the file size limit refuses the byte past the entry's size, in the piece that reaches
  // the read limit.
  serve(test::Reply::ok(kContent + std::string(500'000, 'x')));
  // By default this signal kills the process when a write passes the limit; ignored, the write
  // fails with EFBIG, which is error 27 on Linux.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit capped = saved;
  // Lowers only the soft limit, which an unprivileged process may raise again up to the hard one.
  // Byte 100,000 still fits and byte 100,001 is refused.
  capped.rlim_cur = kContent.size();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  // The limit is restored before any assertion, because a failing ASSERT returns at once and would
  // leave the cap on the whole process.
  auto done = download();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "File too large (os error 27)");
}

TEST_F(ModDownload, ExistingDestinationUntouchedAfterAnswer) {
  serve(test::Reply::ok(kContent));
  test::write_file(destination, "keep me");
  auto done = download();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "File exists (os error 17)");
  EXPECT_EQ(test::read_file(destination), "keep me");
  // The single request shows that the existing file is noticed only after the server has answered,
  // when creating the destination fails.
  EXPECT_EQ(server.count("cdn.modrinth.com", kModPath), 1u);
}

TEST_F(ModDownload, CoreApiPathUsesCoreOrigin) {
  test::CoreApiSeam core_api{core};
  core.route("127.0.0.1", "/api/v1/game/artifacts/2.0.0/a.jar", test::Reply::ok(kContent));
  // A URL with only a path is fetched from the core server, while size and checksum are still
  // those of kContent.
  entry.url = "/api/v1/game/artifacts/2.0.0/a.jar";
  auto done = download();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(test::read_file(destination), kContent);
}

TEST_F(ModDownload, MalformedUrlRefusedBeforeRequest) {
  // Has a scheme but no host, so it must fail before anything is sent or created; the error only
  // has to be non-empty.
  entry.url = "https://";
  auto done = download();
  ASSERT_FALSE(done.has_value());
  EXPECT_FALSE(done.error().empty());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(destination));
}
}  // namespace
