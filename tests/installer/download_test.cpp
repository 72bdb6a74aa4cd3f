#include "installer/fetch/download.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/fetch/net.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "world/digests.hpp"
#include "world/https_server.hpp"
#include "world/killed_child.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

const std::string host = "libraries.minecraft.net";
const std::string url = "https://libraries.minecraft.net/org/x/x-1.jar";
const std::string relative = "libraries/org/x/x-1.jar";

// Reproducible bytes that repeat only after 251 positions: index 0 gives 7, index 1 gives 138,
// index 2 gives 269 % 251 = 18. A shifted or cut copy therefore has another digest.
std::string content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// Called with the whole temporary folder, not just the install root inside it, so a temporary put
// beside the root would be found as well.
std::vector<fs::path> part_files(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().starts_with(".kormeda-part-")) found.push_back(entry.path());
  return found;
}

// Members are built in the order they are declared: the server before the network made from it,
// the network before the client, and the body before its two digests. Moving one up would use
// another that is not built yet.
class Download : public ::testing::Test {
 protected:
  test::HttpsServer server;
  test::TestNetwork network{server};
  test::TempDir dir;
  fs::path base = dir / "game";
  support::http::Client client = installer::client().value();
  std::string body = content(200000);
  std::string sha1 = support::sha1_hex(body);
  std::string sha256 = support::sha256_hex(body);

  void SetUp() override {
    fs::create_directories(base);
    server.route(host, "/org/x/x-1.jar", test::Reply::ok(body));
  }

  // Fixes client, root, path and URL, so a test varies just the digest and the size.
  support::Result<fs::path> fetch(std::string_view digest, std::optional<std::uint64_t> size) {
    return installer::download(client, base, relative, url, digest, size);
  }
};

TEST_F(Download, FetchesIntoPlaceAndCountsProgress) {
  // Sets another name first, so finding the relative path in the progress later proves that the
  // fetch put it there.
  installer::progress_file("before");
  auto before = installer::runtime_install_progress().downloaded_bytes;
  // The digest's length picks the algorithm, 40 digits for SHA-1 and 64 for SHA-256, and
  // upper-case digits count as equal. The last case also leaves out the size.
  struct Case {
    std::string digest;
    std::optional<std::uint64_t> size;
  } cases[] = {{sha1, body.size()}, {test::upper_case(sha1), body.size()}, {sha256, body.size()}, {test::upper_case(sha256), std::nullopt}};
  std::uint64_t expected = before;
  for (const auto& c : cases) {
    // Without this the second round would find a matching file and make no request, and the count
    // of four below would fail.
    fs::remove(base / relative);
    auto target = fetch(c.digest, c.size);
    ASSERT_TRUE(target.has_value()) << target.error();
    EXPECT_EQ(*target, base / relative);
    EXPECT_EQ(test::read_file(*target), body);
    // The counter keeps running from file to file, so the expected value grows by 200000 in each
    // round and is not reset.
    expected += body.size();
    auto progress = installer::runtime_install_progress();
    EXPECT_EQ(progress.file_name, relative);
    EXPECT_EQ(progress.downloaded_bytes, expected);
  }
  EXPECT_TRUE(part_files(dir.path()).empty());
  EXPECT_EQ(server.count(host), 4u);
}

TEST_F(Download, AFileAlreadyInPlaceIsNotFetched) {
  test::write_file(base / relative, body);
  // A skipped file must change neither the name nor the byte count, so both are compared with this
  // state.
  installer::progress_file("untouched");
  auto before = installer::runtime_install_progress();
  for (const std::string& digest : {sha1, test::upper_case(sha256)}) {
    auto target = fetch(digest, body.size());
    ASSERT_TRUE(target.has_value()) << target.error();
  }
  EXPECT_EQ(server.requests().size(), 0u);
  auto after = installer::runtime_install_progress();
  EXPECT_EQ(after.file_name, "untouched");
  EXPECT_EQ(after.downloaded_bytes, before.downloaded_bytes);
}

TEST_F(Download, AStaleFileIsReplaced) {
  // Wrong in both length and digest; the existing file must not be taken as the finished download.
  test::write_file(base / relative, "old bytes");
  ASSERT_TRUE(fetch(sha1, body.size()).has_value());
  EXPECT_EQ(test::read_file(base / relative), body);
  EXPECT_EQ(server.count(host), 1u);
}

// A temporary beside the target is removed only when the process that made it has ended: one of an ended
// process, or one older than a day (its id may be another's by now). Those of a live process and this one's
// own belong to downloads still running.
TEST_F(Download, AFetchRemovesOnlyTemporariesOfEndedProcessesInItsFolder) {
  const fs::path folder = (base / relative).parent_path();
  test::LiveProcess other;
  const pid_t ended = test::ended_process_id();
  const fs::path of_ended = test::write_file(folder / test::temporary_name_of(".kormeda-part-", ended), "old");
  const fs::path too_old = test::write_file(folder / test::temporary_name_of(".kormeda-part-", other.pid(), 17), "old");
  const fs::path live = test::write_file(folder / test::temporary_name_of(".kormeda-part-", other.pid()), "live");
  const fs::path own = test::write_file(folder / test::temporary_name_of(".kormeda-part-", ::getpid(), 17), "own");
  const fs::path elsewhere = test::write_file(base / "libraries/org/y" / of_ended.filename(), "not written here");
  test::LookAlikes look_alikes(folder);

  auto target = fetch(sha1, body.size());
  ASSERT_TRUE(target.has_value()) << target.error();
  EXPECT_FALSE(fs::exists(of_ended));
  EXPECT_FALSE(fs::exists(too_old));
  EXPECT_EQ(test::read_file(live), "live");
  EXPECT_EQ(test::read_file(own), "own");
  EXPECT_EQ(test::read_file(elsewhere), "not written here");
  EXPECT_EQ(look_alikes.lost(), std::vector<std::string>{});
}

TEST_F(Download, InvalidDigestOrSizeFailsBeforeAnythingIsTouched) {
  // One digit short, one digit too many, a character that is not hexadecimal, an empty digest, and
  // a size one byte above the limit. The first three start from a correct digest, so nothing but
  // the form can be the reason.
  struct Case {
    std::string digest;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {sha1.substr(0, 39), body.size()},
      {sha1 + "0", body.size()},
      {"g" + sha1.substr(1), body.size()},
      {"", std::nullopt},
      {sha1, installer::max_file_size + 1},
  };
  for (const auto& c : cases) {
    auto target = fetch(c.digest, c.size);
    ASSERT_FALSE(target.has_value()) << c.digest;
    EXPECT_EQ(target.error(), "Neplatná velikost nebo hash");
  }
  EXPECT_TRUE(server.requests().empty());
  // Validation comes before folder creation; otherwise the target's parent folders would be left
  // behind.
  EXPECT_FALSE(fs::exists(base / "libraries"));
}

TEST_F(Download, BodiesThatDoNotMatchLeaveTheOldTargetAndNoTemporary) {
  server.route(host, "/long", test::Reply::ok(body + "x"));
  server.route(host, "/short", test::Reply::ok(body.substr(0, body.size() - 1)));
  // Same length as the body but shifted by five bytes, so it starts with 662 % 251 = 160 instead
  // of 7. The size check passes and only the digest can refuse it.
  server.route(host, "/other", test::Reply::ok(content(body.size() + 5).substr(5)));
  // Breaks off after 70000 of 200000 bytes, which has to surface as a transfer error and not as a
  // digest mismatch.
  server.route(host, "/cut", test::Reply{.body = body, .send_only = 70000});
  server.route(host, "/missing", test::Reply::status_only(404));
  const std::string mismatch = "Nesouhlasí integrita souboru " + relative;
  // Without a size the short body still fails on its digest. Bytes that arrived stay counted even
  // though the file is thrown away, and a 404 counts nothing because its status is refused before
  // the body is read.
  struct Case {
    std::string path;
    std::optional<std::uint64_t> size;
    std::string error;
    std::uint64_t counted;  // bytes added to downloaded_bytes
  } cases[] = {
      {"/long", body.size(), "Stažený soubor je příliš velký", body.size()},
      {"/short", body.size(), mismatch, body.size() - 1},
      {"/short", std::nullopt, mismatch, body.size() - 1},
      {"/other", body.size(), mismatch, body.size()},
      {"/cut", body.size(), "request or response body error for url (https://" + host + "/cut)", 70000},
      {"/missing", body.size(), "HTTP status client error (404 Not Found) for url (https://" + host + "/missing)", 0},
  };
  // Does not match the digest, so each case really downloads, and the old bytes show that a failed
  // attempt never touches the target.
  test::write_file(base / relative, "old bytes");
  for (const auto& c : cases) {
    auto before = installer::runtime_install_progress().downloaded_bytes;
    auto target = installer::download(client, base, relative, "https://" + host + c.path, sha1, c.size);
    ASSERT_FALSE(target.has_value()) << c.path;
    EXPECT_EQ(target.error(), c.error) << c.path;
    EXPECT_EQ(test::read_file(base / relative), "old bytes") << c.path;
    EXPECT_TRUE(part_files(dir.path()).empty()) << c.path;
    auto counted = installer::runtime_install_progress().downloaded_bytes - before;
    // The body arrives in pieces of unknown size, so there is no exact number to expect here, just
    // an upper bound of 200000.
    if (c.path == "/long") {
      // Every piece before the one that crosses the size is counted; that piece is neither written nor counted.
      EXPECT_LE(counted, c.counted);
    } else {
      EXPECT_EQ(counted, c.counted) << c.path;
    }
  }
}

// The case above has an old target to keep; here there is none, so even a partly written target
// would show.
TEST_F(Download, AnOverlongBodyLeavesNoFileAtAll) {
  server.route(host, "/long", test::Reply::ok(body + "x"));
  auto target = installer::download(client, base, relative, "https://" + host + "/long", sha1, body.size());
  ASSERT_FALSE(target.has_value());
  EXPECT_EQ(target.error(), "Stažený soubor je příliš velký");
  EXPECT_FALSE(fs::exists(base / relative));
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST_F(Download, RefusedUrlsAndPathsMakeNoRequest) {
  fs::create_directories(base / "libraries");
  // The link points to a folder that was never created and sits in the middle of the path, so
  // parent components have to be checked as well as the last one.
  fs::create_symlink(dir / "elsewhere", base / "libraries" / "org");
  // The URL cases use a harmless path and the path cases a good URL, so each error has a single
  // cause. A permitted host does not help when the scheme is plain http.
  struct Case {
    std::string relative;
    std::string url;
    std::string error;
  } cases[] = {
      {relative, url, "Symbolický odkaz v instalační cestě"},
      {"../escape.jar", url, "Nepovolená cesta"},
      {"ok/file.jar", "https://" + std::string(test::outside_host) + "/x.jar", "Nepovolený zdroj souboru"},
      {"ok/file.jar", "http://" + host + "/org/x/x-1.jar", "Nepovolený zdroj souboru"},
      // The parent folder cannot be created where a file stands: the entry's own error, before any request.
      {"plain-file/x.jar", url, "File exists (os error 17)"},
  };
  test::write_file(base / "plain-file", "not a folder");
  for (const auto& c : cases) {
    auto target = installer::download(client, base, c.relative, c.url, sha1, body.size());
    ASSERT_FALSE(target.has_value()) << c.relative;
    EXPECT_EQ(target.error(), c.error);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST_F(Download, ASymbolicLinkToACorrectFileIsNotVerified) {
  auto real = test::write_file(dir / "real.jar", body);
  // The parent folder is a real one, so the link is the last component of the path.
  fs::create_directories((base / relative).parent_path());
  fs::create_symlink(real, base / relative);
  // The same bytes pass under their real name and fail through the link, which shows that the link
  // is the reason and not the content.
  EXPECT_TRUE(installer::verified(real, sha1, body.size()));
  EXPECT_FALSE(installer::verified(base / relative, sha1, body.size()));
  auto target = fetch(sha1, body.size());
  ASSERT_FALSE(target.has_value());
  EXPECT_EQ(target.error(), "Symbolický odkaz v instalační cestě");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, VerifiedComparesDigestAndSize) {
  auto file = test::write_file(dir / "file", body);
  // A missing size means the size is not compared. A malformed digest, an absent file and a folder
  // give false and not an error, so a caller learns only that the file cannot be used as it is.
  struct Case {
    fs::path path;
    std::string digest;
    std::optional<std::uint64_t> size;
    bool verified;
  } cases[] = {
      {file, sha1, body.size(), true},
      {file, test::upper_case(sha256), std::nullopt, true},
      {file, sha1, body.size() + 1, false},
      {file, support::sha1_hex("other"), body.size(), false},
      {file, sha1.substr(1), body.size(), false},
      {dir / "absent", sha1, std::nullopt, false},
      {dir.path(), sha1, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(installer::verified(c.path, c.digest, c.size), c.verified) << c.path << " " << c.digest;
}

TEST_F(Download, DigestReaderHashesAndCounts) {
  auto file = test::write_file(dir / "file", body);
  // The given digest only selects the algorithm and is not compared: 64 times F still yields the
  // real SHA-256 of the file. Comparing is left to the caller.
  struct Case {
    std::string digest;
    std::string hex;
  } cases[] = {{sha1, sha1}, {std::string(64, 'F'), sha256}};
  for (const auto& c : cases) {
    auto computed = installer::digest_reader(support::open_file(file, O_RDONLY).value(), c.digest);
    ASSERT_TRUE(computed.has_value()) << computed.error();
    EXPECT_EQ(computed->hex, c.hex);
    EXPECT_EQ(computed->bytes, body.size());
  }
  // Too short, right length with a wrong character, and empty: no algorithm can be chosen, so the
  // call fails instead of returning some default hash.
  for (const std::string& digest : {std::string(39, 'a'), std::string(40, 'g'), std::string()}) {
    auto computed = installer::digest_reader(support::open_file(file, O_RDONLY).value(), digest);
    ASSERT_FALSE(computed.has_value());
    EXPECT_EQ(computed.error(), "Neplatný kontrolní součet");
  }
}

TEST_F(Download, ArtifactReadsTheDownloadObject) {
  // Fields are looked up in the order url, sha1, size, and the first bad one is named. A null or a
  // value of the wrong type counts as missing, and the size has to be a non-negative whole number,
  // so -1, 200000.5 and "200000" are all refused. The path inside the object has no influence; the
  // argument decides where the file goes.
  struct Case {
    support::Json object;
    const char* error;  // nullptr: downloaded
  } cases[] = {
      {{{"url", url}, {"sha1", sha1}, {"size", body.size()}, {"path", "ignored"}}, nullptr},
      {{{"sha1", sha1}, {"size", body.size()}}, "Chybí metadata: url"},
      {{{"url", 5}, {"sha1", sha1}, {"size", body.size()}}, "Chybí metadata: url"},
      {{{"url", url}, {"size", body.size()}}, "Chybí metadata: sha1"},
      {{{"url", url}, {"sha1", nullptr}, {"size", body.size()}}, "Chybí metadata: sha1"},
      {{{"url", url}, {"sha1", sha1}}, "Chybí velikost"},
      {{{"url", url}, {"sha1", sha1}, {"size", -1}}, "Chybí velikost"},
      {{{"url", url}, {"sha1", sha1}, {"size", 200000.5}}, "Chybí velikost"},
      {{{"url", url}, {"sha1", sha1}, {"size", "200000"}}, "Chybí velikost"},
      {support::Json::array(), "Chybí metadata: url"},
  };
  for (const auto& c : cases) {
    // Keeps a file from an earlier round from turning the next one into a skip.
    fs::remove(base / relative);
    auto target = installer::artifact(client, base, relative, c.object);
    if (c.error) {
      ASSERT_FALSE(target.has_value()) << c.object.dump();
      EXPECT_EQ(target.error(), c.error) << c.object.dump();
    } else {
      ASSERT_TRUE(target.has_value()) << target.error();
      EXPECT_EQ(test::read_file(*target), body);
    }
  }
  // One request for ten cases: incomplete metadata is refused before the network is used.
  EXPECT_EQ(server.count(host), 1u);
}

// A list fetched in turn, the syncs and renames behind the streaming: every file ends in place, checked, with no
// temporary left, and a failure ends the list where fetching them one by one would have ended it.
class DownloadList : public Download {
 protected:
  std::vector<installer::Artifact> files;

  void SetUp() override {
    // Has to run first, because it creates the root folder in which the list's files are stored.
    Download::SetUp();
    // File i has 1000 + 997 * i bytes plus its number in digits, so file 0 has 1001 bytes and file
    // 23 has 23933. All bodies differ, which exposes swapped files. The i % 3 spreads them over
    // three folders, so many renames share a folder.
    for (int i = 0; i < 24; ++i) {
      std::string bytes = content(1000 + 997 * static_cast<std::size_t>(i)) + std::to_string(i);
      const std::string path = "/objects/" + std::to_string(i);
      server.route(host, path, test::Reply::ok(bytes));
      files.push_back({"assets/objects/" + std::to_string(i % 3) + "/" + std::to_string(i), "https://" + host + path,
                       support::sha1_hex(bytes), bytes.size()});
    }
  }

  // Reads from disk and not from the sequence, so the tests see what another program would see.
  std::string stored(const installer::Artifact& file) const { return test::read_file(base / file.path); }
  bool in_place(const installer::Artifact& file) const { return fs::exists(base / file.path); }
};

TEST_F(DownloadList, EveryFileIsInPlaceOnceFinished) {
  test::write_file(base / files[5].path, content(10));  // stale: fetched again
  {
    installer::DownloadSequence in_turn(client, base);
    for (const auto& file : files) ASSERT_TRUE(in_turn.fetch(file).has_value()) << file.path;
    // A successful fetch does not yet mean that the file is in place; finish is what makes that
    // certain. The digests are checked inside the block so that the destructor cannot have done
    // the work.
    ASSERT_TRUE(in_turn.finish().has_value());
    for (const auto& file : files) EXPECT_EQ(support::sha1_hex(stored(file)), file.digest) << file.path;
  }
  EXPECT_TRUE(part_files(dir.path()).empty());
  EXPECT_EQ(server.count(host), files.size());

  // In place and checked: nothing is fetched again.
  {
    installer::DownloadSequence again(client, base);
    for (const auto& file : files) ASSERT_TRUE(again.fetch(file).has_value());
  }
  EXPECT_EQ(server.count(host), files.size());

  // A sequence that is dropped unfinished puts what it fetched in place all the same.
  for (const auto& file : files) fs::remove(base / file.path);
  {
    installer::DownloadSequence unfinished(client, base);
    // No finish here, so the destructor at the end of the block has to complete the pending
    // renames.
    for (const auto& file : files) ASSERT_TRUE(unfinished.fetch(file).has_value());
  }
  for (const auto& file : files) EXPECT_EQ(support::sha1_hex(stored(file)), file.digest) << file.path;
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST_F(DownloadList, ATargetWaitingForItsRenameIsNotFetchedTwice) {
  installer::DownloadSequence in_turn(client, base);
  // The second and third call may come before the rename, when the target does not exist yet. The
  // sequence has to remember what it has pending, or the server would count three requests.
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(in_turn.fetch(files[0]).has_value());
  ASSERT_TRUE(in_turn.finish().has_value());
  EXPECT_EQ(server.count(host), 1u);
  EXPECT_EQ(support::sha1_hex(stored(files[0])), files[0].digest);
}

TEST_F(DownloadList, AFailedDownloadReturnsAfterTheFilesBeforeItAreInPlace) {
  // The server still sends the original bytes, so the mismatch arises only after a complete
  // transfer.
  files[9].digest = support::sha1_hex("other bytes");
  installer::DownloadSequence in_turn(client, base);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(in_turn.fetch(files[i]).has_value());
  auto failed = in_turn.fetch(files[9]);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Nesouhlasí integrita souboru " + files[9].path);
  // Read without calling finish: the failing fetch itself must wait for the nine files before it.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(support::sha1_hex(stored(files[i])), files[i].digest) << i;
  EXPECT_FALSE(in_place(files[9]));
  EXPECT_TRUE(part_files(dir.path()).empty());
}

TEST_F(DownloadList, AFileThatCannotBeRenamedEndsTheListWithItsText) {
  // A folder in the target's place: the rename after the sync fails.
  test::write_file(base / files[4].path / "inside", "x");
  test::write_file(base / "alone" / files[4].path / "inside", "x");
  // Gives the error text of a plain download onto the same obstacle, under a separate root so that
  // it leaves the list's own files alone.
  auto alone = installer::download(client, base / "alone", files[4]);
  ASSERT_FALSE(alone.has_value());
  const std::string one_by_one = alone.error();

  installer::DownloadSequence in_turn(client, base);
  std::vector<std::string> failures;
  for (const auto& file : files) {
    // The rename runs behind the streaming, so its failure may show up in a later fetch or only in
    // finish. The loop goes on and collects every error instead of expecting it at index 4.
    if (auto done = in_turn.fetch(file); !done) failures.push_back(done.error());
  }
  if (auto done = in_turn.finish(); !done) failures.push_back(done.error());
  ASSERT_FALSE(failures.empty());
  // Once the list has failed, later calls repeat the first failure's text and do not report one of
  // their own.
  for (const auto& failure : failures) EXPECT_EQ(failure, one_by_one);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(in_place(files[i])) << i;
  EXPECT_TRUE(fs::is_directory(base / files[4].path));
  // Files after the failed one may have been fetched already, but they must not be renamed into
  // place, and their temporaries have to disappear.
  for (std::size_t i = 5; i < files.size(); ++i) EXPECT_FALSE(in_place(files[i])) << i;
  EXPECT_TRUE(part_files(dir.path()).empty());
}

}  // namespace
