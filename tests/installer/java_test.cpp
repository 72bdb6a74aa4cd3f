/*
 * Tests the Java installation on its own, with a loopback server that stands in for the release
 * API and the archive host. The fixture serves a generated archive together with an API answer
 * that names its checksum and size, then calls the installer on an empty runtime folder. From
 * there the tests follow the order of the work: the answer is checked, the archive downloaded and
 * unpacked into a temporary folder, the java program run, and only then the new tree swapped in.
 * The faults in each stage must leave an older tree usable and no temporary folder behind, except
 * when the old tree cannot be put back.
 */
#include "installer/install/java.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "installer/fetch/net.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;
using T = test::ArchiveEntry::Type;

constexpr const char* archive_host = "github.com";
constexpr const char* archive_path = "/adoptium/temurin21-binaries/releases/download/jdk-21.0.7+6/jre.tar.gz";

class JavaInstall : public testing::Test {
 protected:
  // The order of the members matters: root is derived from dir, and network is built on server, so
  // each must follow what it uses.
  test::TempDir dir;
  fs::path root = dir / "runtime";
  test::HttpsServer server;
  test::TestNetwork network{server};
  // Digest of the archive currently served. It is also part of the name under which the installer
  // keeps the archive.
  std::string checksum;

  // The Java step is called directly here and not through a whole install, so the fixture provides
  // the folders it works in.
  void SetUp() override {
    fs::create_directories(root / "java");
    fs::create_directories(root / "downloads");
  }

  // Serves `entries` as the archive and an API answer naming it.
  void serve(const std::vector<test::ArchiveEntry>& entries) {
    // The checksum and the size in the answer come from the very bytes that are served, so an
    // archive from here always passes the download check and only its content can cause a failure.
    const std::string archive = test::tar_gz(entries);
    checksum = support::sha256_hex(archive);
    server.route(archive_host, archive_path, test::Reply::ok(archive));
    serve_answer(test::java_release_answer(checksum, std::string("https://") + archive_host + archive_path,
                                           archive.size()));
  }
  // Replaces only the API answer. A test can call it after serve() to keep the archive in place
  // and describe it wrongly.
  void serve_answer(const Json& answer) {
    server.route("api.adoptium.net", "/v3/assets/latest/21/hotspot", test::Reply::ok(answer.dump()));
  }

  // A client that cannot be created is returned as an error of the install, so the tests have a
  // single result to check.
  support::Status install() {
    auto client = installer::client();
    if (!client) return std::unexpected(client.error());
    return installer::java(*client, root);
  }

  fs::path installed() const { return root / "java/temurin-21"; }

  // An older tree already in place, marked so that its survival can be seen.
  void place_old_tree() { test::write_file(installed() / "old-sentinel", "old"); }

  // A Java 21 lookalike in the java folder, outside any extraction folder.
  void write_executable_java_beside() {
    // The second argument is what the program prints to standard error, where the version check
    // looks for the number. This program would therefore pass as Java 21 if it were ever run.
    test::write_executable(root / "java/outside-java", test::fake_program("", "openjdk version \"21.0.7\""));
  }

  // Lists the temporary folders used for unpacking, recognized by their name prefix. An empty
  // result after an install means that it cleaned up after itself.
  std::vector<fs::path> extraction_folders() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(root / "java")) {
      if (entry.path().filename().string().starts_with(".extract-")) out.push_back(entry.path());
    }
    return out;
  }
};

TEST_F(JavaInstall, InstallsMarksAndCountsOneStep) {
  checksum = test::route_java(server);
  // Opens a phase with one step, so that the step counted by the Java installation shows up in the
  // progress below.
  installer::phase("Java 21 ARM64", 1);
  auto done = install();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_TRUE(fs::is_regular_file(installed() / "Contents/Home/bin/java"));
  // The installed tree carries the checksum of the archive it was unpacked from.
  EXPECT_EQ(test::read_file(installed() / ".kormeda-sha256"), checksum);
  // A relative link that stays inside the tree must be unpacked as a link and not as a copy of its
  // target.
  EXPECT_TRUE(fs::is_symlink(installed() / "Contents/Home/legal/java.desktop/LICENSE"));
  EXPECT_TRUE(fs::is_regular_file(root / ("downloads/java-" + checksum + ".tar.gz")));
  EXPECT_TRUE(extraction_folders().empty());
  const auto progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.current, 1u);
  EXPECT_EQ(progress.file_name, "downloads/java-" + checksum + ".tar.gz");
  // The release is asked for before anything else. Routes are matched by path alone, so the query
  // with the architecture, image type, system and vendor has to be checked here.
  const auto api = server.requests().front();
  EXPECT_EQ(api.target, "/v3/assets/latest/21/hotspot?architecture=aarch64&image_type=jre&os=mac&vendor=eclipse");
}

TEST_F(JavaInstall, SecondInstallReusesTheVerifiedArchiveAndReplacesTheTree) {
  serve(test::java_archive_entries("21.0.7"));
  ASSERT_TRUE(install().has_value());
  // A file the archive does not contain. It can only disappear if the whole tree is replaced and
  // not merely written over.
  test::write_file(installed() / "added-later", "x");
  auto again = install();
  ASSERT_TRUE(again.has_value()) << again.error();
  // The API is asked on each install, but the archive is not: it names the same checksum again,
  // and the copy in the downloads folder still matches it.
  EXPECT_EQ(server.count(archive_host, archive_path), 1u);
  EXPECT_EQ(server.count("api.adoptium.net"), 2u);
  EXPECT_FALSE(fs::exists(installed() / "added-later")) << "the tree is unpacked anew";
  EXPECT_TRUE(fs::is_regular_file(installed() / "Contents/Home/bin/java"));
  EXPECT_TRUE(extraction_folders().empty()) << "the parked old tree is gone with the extraction folder";
}

TEST_F(JavaInstall, Java17LeavesTheInstalledTreeUntouched) {
  place_old_tree();
  // The archive is sound in every respect except the version its java program reports. The program
  // is run before the swap, so the installed tree is never touched.
  serve(test::java_archive_entries("17.0.2"));
  auto done = install();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Java 21 se nepodařila ověřit.");
  EXPECT_EQ(test::read_file(installed() / "old-sentinel"), "old");
  EXPECT_TRUE(extraction_folders().empty());
}

TEST_F(JavaInstall, HungJavaIsKilledAtTheLimit) {
  auto entries = test::java_archive_entries("21.0.7");
  for (auto& e : entries) {
    // With exec the sleeping process takes the place of the shell and is the one that receives the
    // kill.
    if (e.path.ends_with("bin/java")) e.content = "#!/bin/sh\nexec sleep 60\n";
  }
  serve(entries);
  // Shortens the limit to 300 ms while this variable lives, so the test need not wait for the real
  // one.
  auto limit = test::scoped_java_check_timeout(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  auto done = install();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "Java 21 se nepodařila ověřit.");
  // Generous for slow machines, yet far below the 60 seconds the program would sleep, so it cannot
  // have ended by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

struct ArchiveFault {
  const char* label;
  // A function and not a finished list, so the entries are built when the case runs and not when
  // the tests are registered.
  std::function<std::vector<test::ArchiveEntry>()> entries;
  std::string message;
};

void PrintTo(const ArchiveFault& f, std::ostream* os) { *os << f.label; }

class JavaArchiveFault : public JavaInstall, public testing::WithParamInterface<ArchiveFault> {};

// An older tree is in place for every fault, so each case also shows that a failed install leaves
// it as it was and removes its extraction folder.
TEST_P(JavaArchiveFault, FailsAndKeepsTheOldTree) {
  place_old_tree();
  serve(GetParam().entries());
  auto done = install();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), GetParam().message);
  EXPECT_EQ(test::read_file(installed() / "old-sentinel"), "old");
  EXPECT_TRUE(extraction_folders().empty());
  EXPECT_FALSE(fs::exists(root / "evil"));
}

std::vector<test::ArchiveEntry> with(std::vector<test::ArchiveEntry> entries, test::ArchiveEntry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

// Applies the change only to the java program of an otherwise valid archive. It can alter the
// path, the content or the mode.
std::vector<test::ArchiveEntry> java_with(const std::function<void(test::ArchiveEntry&)>& change) {
  auto entries = test::java_archive_entries("21.0.7");
  for (auto& e : entries) {
    if (e.path.ends_with("bin/java")) change(e);
  }
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, JavaArchiveFault,
    testing::Values(
        ArchiveFault{"two_top_folders",
                     [] {
                       // Two complete Java trees side by side. Exactly one folder is allowed at
                       // the top of the archive, so the installer need not choose between them.
                       auto a = test::java_archive_entries("21.0.7");
                       auto b = test::java_archive_entries("21.0.7", "jdk-other");
                       a.insert(a.end(), b.begin(), b.end());
                       return a;
                     },
                     "Neočekávaná struktura Javy"},
        ArchiveFault{"top_level_file",
                     [] { return with(test::java_archive_entries("21.0.7"), {T::file, "README", "x", "", 0644}); },
                     "Neočekávaná struktura Javy"},
        ArchiveFault{"empty", [] { return std::vector<test::ArchiveEntry>{}; }, "Prázdný archiv"},
        ArchiveFault{"parent_path",
                     [] { return with(test::java_archive_entries("21.0.7"), {T::file, "../evil", "x", "", 0644}); },
                     "Nebezpečná cesta archivu"},
        ArchiveFault{"hard_link",
                     [] {
                       // The target exists within the same tree, so the entry is refused for its
                       // type alone and not for where it points.
                       return with(test::java_archive_entries("21.0.7"),
                                   {T::hardlink, "jdk-21.0.7+6-jre/x", "", "jdk-21.0.7+6-jre/Contents/Info.plist",
                                    0644});
                     },
                     "Nepodporovaný typ v archivu Javy"},
        ArchiveFault{"link_climbing_out",
                     [] {
                       // The link lies one folder deep: the first .. reaches the extraction
                       // folder, the second one leaves it.
                       return with(test::java_archive_entries("21.0.7"),
                                   {T::symlink, "jdk-21.0.7+6-jre/x", "", "../../evil", 0777});
                     },
                     "Nebezpečný odkaz archivu Javy"},
        ArchiveFault{"absolute_link",
                     [] {
                       // An absolute target is refused whatever it names, since it does not depend
                       // on the tree at all.
                       return with(test::java_archive_entries("21.0.7"),
                                   {T::symlink, "jdk-21.0.7+6-jre/Contents/x", "", "/usr/bin/java", 0777});
                     },
                     "Nebezpečný odkaz archivu Javy"},
        ArchiveFault{"no_java",
                     [] {
                       auto entries = test::java_archive_entries("21.0.7");
                       std::erase_if(entries, [](const auto& e) { return e.path.ends_with("bin/java"); });
                       return entries;
                     },
                     "Java executable nenalezen"},
        ArchiveFault{"java_linked_inside_tree",
                     [] {
                       // The program becomes java-real and a link named java takes its place in
                       // the same folder, so the plain name is enough as the target.
                       auto entries = java_with([](auto& e) { e.path += "-real"; });
                       entries.push_back({T::symlink, "jdk-21.0.7+6-jre/Contents/Home/bin/java", "", "java-real", 0777});
                       // A link to a Java 21 inside the tree is followed; make that Java fail to tell it apart.
                       for (auto& e : entries) {
                         // Prints the expected version but ends with code 3, so the right text
                         // alone is not sufficient.
                         if (e.path.ends_with("java-real")) e.content = test::fake_program("", "\"21.0.7\"", 3);
                       }
                       return entries;
                     },
                     "Java 21 se nepodařila ověřit."},
        ArchiveFault{"java_not_executable", [] { return java_with([](auto& e) { e.mode = 0644; }); },
                     "Java nemá spouštěcí oprávnění"},
        ArchiveFault{"java_fails",
                     [] { return java_with([](auto& e) { e.content = test::fake_program("", "\"21.0.7\"", 1); }); },
                     "Java 21 se nepodařila ověřit."},
        ArchiveFault{"java_mark_on_stdout_only",
                     [] { return java_with([](auto& e) { e.content = test::fake_program("\"21.0.7\"", "", 0); }); },
                     "Java 21 se nepodařila ověřit."}),
    [](const auto& info) { return std::string(info.param.label); });

// Links that each pass the depth rule but lead out of the extraction folder: the Java 21 they reach is not run.
TEST_F(JavaInstall, JavaLinkedOutOfTheTreeIsNotRun) {
  write_executable_java_beside();
  auto entries = java_with([](auto& e) { e.path += "-unused"; });
  // This folder is four levels below the extraction folder. The link s climbs three and reaches
  // the top folder of the tree, s/.. is then the extraction folder, and t/.. is the java folder,
  // where outside-java lies. Read as plain text, s/.. and t/.. seem to stay in bin, so a check
  // that only counts the steps would let them pass.
  const std::string bin = "jdk-21.0.7+6-jre/Contents/Home/bin/";
  entries.push_back({T::symlink, bin + "s", "", "../../..", 0777});
  entries.push_back({T::symlink, bin + "t", "", "s/..", 0777});
  entries.push_back({T::symlink, bin + "u", "", "t/..", 0777});
  entries.push_back({T::symlink, bin + "java", "", "u/outside-java", 0777});
  serve(entries);
  auto done = install();
  ASSERT_FALSE(done.has_value());
  // The chain's third link would land outside the extraction folder, so it is never made.
  EXPECT_EQ(done.error(), "Nebezpečný odkaz archivu Javy");
  EXPECT_FALSE(fs::exists(installed()));
}

struct AnswerFault {
  const char* label;
  std::function<Json(Json)> change;  // applied to a valid answer
  std::string message;
};

void PrintTo(const AnswerFault& f, std::ostream* os) { *os << f.label; }

class JavaAnswerFault : public JavaInstall, public testing::WithParamInterface<AnswerFault> {};

TEST_P(JavaAnswerFault, FailsBeforeAnyDownload) {
  // Called for the checksum and for the archive route. A request to the archive host would be
  // answered, so the count of zero below means that none was made.
  serve(test::java_archive_entries("21.0.7"));
  const Json valid =
      test::java_release_answer(checksum, std::string("https://") + archive_host + archive_path, 1000);
  serve_answer(GetParam().change(valid));
  auto done = install();
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), GetParam().message);
  EXPECT_EQ(server.count(archive_host), 0u);
}

// Returns a reference into the answer, so the cases can change or erase members in place before
// they return it.
Json& package(Json& answer) { return answer[0]["binary"]["package"]; }

// Each case spoils one member the installer needs. The checksum is one digit short of the 64 of a
// SHA-256, the name must end in .tar.gz and contain no slash, the size must be a number that is
// not negative, and the link must lead to a permitted host.
INSTANTIATE_TEST_SUITE_P(
    Answers, JavaAnswerFault,
    testing::Values(
        AnswerFault{"empty_array", [](Json) { return Json::array(); }, "Temurin 21 ARM64 není dostupná"},
        AnswerFault{"object", [](Json a) { return a[0]; }, "Temurin 21 ARM64 není dostupná"},
        AnswerFault{"no_package", [](Json a) { a[0]["binary"].erase("package"); return a; },
                    "Temurin 21 ARM64 není dostupná"},
        AnswerFault{"checksum_missing", [](Json a) { package(a).erase("checksum"); return a; },
                    "Chybí metadata: checksum"},
        AnswerFault{"checksum_63", [](Json a) { package(a)["checksum"] = std::string(63, 'a'); return a; },
                    "Chybí SHA256 Javy"},
        AnswerFault{"name_zip", [](Json a) { package(a)["name"] = "jre.zip"; return a; }, "Nečekaný formát Javy"},
        AnswerFault{"name_with_slash", [](Json a) { package(a)["name"] = "a/jre.tar.gz"; return a; },
                    "Nečekaný formát Javy"},
        AnswerFault{"link_missing", [](Json a) { package(a).erase("link"); return a; }, "Chybí metadata: link"},
        AnswerFault{"size_negative", [](Json a) { package(a)["size"] = -1; return a; }, "Chybí velikost Javy"},
        AnswerFault{"size_text", [](Json a) { package(a)["size"] = "1000"; return a; }, "Chybí velikost Javy"},
        AnswerFault{"link_outside_allowlist",
                    [](Json a) { package(a)["link"] = "https://downloads.example.org/jre.tar.gz"; return a; },
                    "Nepovolený zdroj souboru"}),
    [](const auto& info) { return std::string(info.param.label); });

// The new tree is moved away once the old one is parked, so the swap's rename fails.
fs::path move_new_tree_away(const fs::path& java_dir, const fs::path& aside) {
  for (const auto& extraction : fs::directory_iterator(java_dir)) {
    if (!extraction.path().filename().string().starts_with(".extract-")) continue;
    for (const auto& entry : fs::directory_iterator(extraction.path())) {
      // The parked old tree stays where it is and the rest moves out. An archive has a single top
      // folder, so the one name given by aside is enough.
      if (entry.path().filename() != "previous-java") fs::rename(entry.path(), aside);
    }
  }
  return aside;
}

TEST_F(JavaInstall, FailedSwapPutsTheOldTreeBack) {
  place_old_tree();
  serve(test::java_archive_entries("21.0.7"));
  // The hook is called in the middle of the swap, when the old tree is already parked and the new
  // one not yet in place.
  auto hook = test::scoped_java_swap_hook([&] { move_new_tree_away(root / "java", dir / "aside"); });
  auto done = install();
  ASSERT_FALSE(done.has_value());
  // Error 2 is ENOENT: the tree to be renamed is no longer there. Only the end of the message is
  // compared, as the text before it comes from the system.
  EXPECT_TRUE(done.error().ends_with("(os error 2)")) << done.error();
  EXPECT_EQ(test::read_file(installed() / "old-sentinel"), "old");
  EXPECT_TRUE(extraction_folders().empty());
}

TEST_F(JavaInstall, OldTreeThatCannotBePutBackStaysParked) {
  place_old_tree();
  serve(test::java_archive_entries("21.0.7"));
  auto hook = test::scoped_java_swap_hook([&] {
    move_new_tree_away(root / "java", dir / "aside");
    // A folder cannot be renamed onto one that is not empty, so putting the old tree back fails as
    // well.
    test::write_file(installed() / "blocker", "x");  // a non-empty folder where the old tree would go back
  });
  auto done = install();
  ASSERT_FALSE(done.has_value());
  const auto kept = extraction_folders();
  // The extraction folder must survive this once, because it holds the only copy of the old tree.
  // Cleaning it up as usual would destroy the user's last working Java.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::read_file(kept.front() / "previous-java/old-sentinel"), "old");

  // A later install uses a new extraction folder, leaves the kept one alone and puts a tree in place.
  hook = test::scoped_java_swap_hook({});
  fs::remove_all(installed());
  auto later = install();
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_TRUE(fs::is_regular_file(installed() / "Contents/Home/bin/java"));
  // The same single folder as before: the later install removed its own extraction folder and did
  // not touch the kept one.
  EXPECT_EQ(extraction_folders(), kept);
}
}  // namespace
