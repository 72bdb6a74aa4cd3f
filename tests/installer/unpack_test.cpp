/*
 * Unpacks small tar.gz archives, built in memory, into a temporary folder and checks both the
 * returned status and what then lies on disk. Archives come either from a list of entries or,
 * where a header must declare something unusual, from tar blocks joined by hand and gzipped. The
 * archive sits beside the extraction folder "out", so an entry that climbs one level too far
 * becomes visible next to it. Tables pair an input with the expected error text, an empty text
 * meaning success, while the depth rule for link targets is also called directly, without an
 * archive.
 */
#include "installer/fetch/unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "world/archive.hpp"
#include "world/outcome.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using T = test::ArchiveEntry::Type;

// The constructor does the whole unpack, so a test reads status first and then looks under out.
// Members are initialised in declaration order: dir has to stay above out, which is built from it.
struct Unpacked {
  test::TempDir dir;
  fs::path out = dir / "out";
  support::Status status;
  explicit Unpacked(const std::vector<test::ArchiveEntry>& entries, installer::UnpackRules rules = {}) {
    fs::create_directories(out);
    test::write_file(dir / "a.tar.gz", test::tar_gz(entries));
    status = installer::unpack_tar_gz(dir / "a.tar.gz", out, rules);
  }
};

test::ArchiveEntry file(std::string path, std::string content = "x", unsigned mode = 0644) {
  // The fourth field is the link target, empty for a regular file; a link leaves the third field,
  // the content, empty instead.
  return {T::file, std::move(path), std::move(content), "", mode};
}
test::ArchiveEntry link(std::string path, std::string target) {
  return {T::symlink, std::move(path), "", std::move(target), 0777};
}

TEST(Unpack, JavaArchiveKeepsFilesModesAndLinks) {
  Unpacked u(test::java_archive_entries("21.0.7"));
  ASSERT_TRUE(u.status.has_value()) << u.status.error();
  const fs::path home = u.out / "jdk-21.0.7+6-jre/Contents/Home";
  EXPECT_EQ(test::read_file(home / "release"), "JAVA_VERSION=\"21.0.7\"\n");
  // fs::status follows links and perms::all covers the nine rwx bits, so set-id and sticky bits
  // are left out of the comparison.
  EXPECT_EQ(fs::status(home / "bin/java").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(home / "release").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  ASSERT_TRUE(fs::is_symlink(home / "legal/java.desktop/LICENSE"));
  // The target must be kept as the relative text of the archive. Reading through the link on the
  // next line then shows that this text leads to the file in java.base.
  EXPECT_EQ(fs::read_symlink(home / "legal/java.desktop/LICENSE"), "../java.base/LICENSE");
  EXPECT_EQ(test::read_file(home / "legal/java.desktop/LICENSE"), "license text\n");
}

TEST(Unpack, PermissionBitsAreThoseOfTheArchiveNotTheUmask) {
  // Under a umask of 077 a file merely created with mode 0755 would end up as 0700, so the
  // expected 0755 appears only if the unpacker sets the mode explicitly. 0600 loses nothing to
  // this umask and guards against widening instead.
  const mode_t old = umask(077);
  Unpacked u({file("jdk/run", "#!/bin/sh\n", 0755), file("jdk/secret", "s", 0600)});
  // The umask belongs to the whole process. It is put back before the first ASSERT, which would
  // leave the test early and pass 077 on to later tests.
  umask(old);
  ASSERT_TRUE(u.status.has_value()) << u.status.error();
  EXPECT_EQ(fs::status(u.out / "jdk/run").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(u.out / "jdk/secret").permissions() & fs::perms::all, static_cast<fs::perms>(0600));
}

struct Refusal {
  const char* label;
  std::vector<test::ArchiveEntry> entries;
  std::string message;  // empty: accepted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Failures then show the label.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class EntryRules : public testing::TestWithParam<Refusal> {};

TEST_P(EntryRules, AcceptOrRefuse) {
  const auto& c = GetParam();
  Unpacked u(c.entries);
  EXPECT_TRUE(test::has_outcome(u.status, c.message));
  // From out, both "../evil" and "jdk/../../evil" come to dir/evil. The check runs for accepted
  // cases too, and catches an unpacker that reports the right error after it has already written.
  EXPECT_FALSE(fs::exists(u.dir / "evil")) << "nothing may be written beside the extraction folder";
}

// In chained_links, s really leads to jdk, t to the extraction folder and u to its parent,
// although by text alone t and u never leave jdk/a/b. In the redirect cases "x/x/x/../../../.." in
// jdk/d reads as three down and four up, which is jdk; once x points to ".", the three steps down
// vanish and four up leave the folder. Without a later write the link text is answered, so the
// redirect must be noticed by itself; a file sent through the link gets the folder text.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryRules,
    testing::Values(
        Refusal{"parent_segment", {file("../evil")}, "Nebezpečná cesta archivu"},
        Refusal{"inner_parent_segment", {file("jdk/../../evil")}, "Nebezpečná cesta archivu"},
        Refusal{"absolute_path", {file("/tmp/evil")}, "Nebezpečná cesta archivu"},
        Refusal{"dot_segments", {file("./jdk/./a")}, ""},
        Refusal{"hard_link", {file("jdk/a"), {T::hardlink, "jdk/b", "", "jdk/a", 0644}},
                "Nepodporovaný typ v archivu Javy"},
        Refusal{"link_into_sibling_folder", {link("jdk/Contents/Home/legal/x", "../java.base/x")}, ""},
        Refusal{"link_down", {link("jdk/bin/java2", "java")}, ""},
        Refusal{"link_to_top_level", {link("jdk/x", "../y")}, "Nebezpečný odkaz archivu Javy"},
        Refusal{"link_climbing_out", {link("jdk/a/b", "../../../evil")}, "Nebezpečný odkaz archivu Javy"},
        Refusal{"absolute_link", {link("jdk/a/b", "/etc/passwd")}, "Nebezpečný odkaz archivu Javy"},
        Refusal{"dot_does_not_deepen_a_link", {link("./jdk/x", "../y")}, "Nebezpečný odkaz archivu Javy"},
        Refusal{"dots_in_target_count_nothing", {link("jdk/a/x", "./../b")}, ""},
        Refusal{"link_without_target", {link("jdk/a/x", "")}, "Chybí cíl odkazu"},
        // Each link passes the depth rule on its own; together they lead out of the extraction folder, so the
        // link that would land outside is refused where it really lands.
        Refusal{"chained_links",
                {link("jdk/a/b/s", "../.."), link("jdk/a/b/t", "s/.."), link("jdk/a/b/u", "t/.."),
                 file("jdk/a/b/u/evil")},
                "Nebezpečný odkaz archivu Javy"},
        Refusal{"through_a_link_to_its_own_folder", {link("s", "."), link("s/s/esc", "../evil")},
                "Nebezpečný odkaz archivu Javy"},
        // A later link changes where an earlier one leads; the earlier one landed inside when it was made.
        Refusal{"later_link_redirects_an_earlier_one",
                {link("jdk/d/l", "x/x/x/../../../../evil"), link("jdk/d/x", ".")}, "Nebezpečný odkaz archivu Javy"},
        Refusal{"write_through_a_redirected_link",
                {link("jdk/d/l", "x/x/x/../../../.."), link("jdk/d/x", "."), file("jdk/d/l/evil")},
                "Archiv se pokusil opustit složku"},
        Refusal{"folder_through_a_redirected_link",
                {link("jdk/d/l", "x/x/x/../../../.."), link("jdk/d/x", "."), file("jdk/d/l/evil/x")},
                "Archiv se pokusil opustit složku"},
        Refusal{"link_to_a_sibling_through_a_link", {link("jdk/a/here", "."), link("jdk/a/b", "here/c")}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Archives written block by block: the entry type and size as the tar headers declare them decide, not what
// libarchive maps them to.
struct Declared {
  const char* label;
  std::string tar;
  std::string message;  // empty: accepted
};

void PrintTo(const Declared& d, std::ostream* os) { *os << d.label; }

// The declared size is taken from the data, so header and content agree. Cases that need them to
// differ call tar_header directly.
std::string entry(std::string_view name, char type, std::string_view data) {
  return test::tar_header(name, type, data.size()) + test::tar_data(data);
}

// These 1000 bytes are the stored part in the sparse cases. With offset 67107864 they end at
// 67108864, so 1000 stored bytes would expand to a 64 MiB file, far past kLimit.
const std::string kSparseData(1000, 's');
constexpr std::uint64_t kLimit = 1024 * 1024;

class DeclaredHeaders : public testing::TestWithParam<Declared> {};

TEST_P(DeclaredHeaders, DecideTypeAndSize) {
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  test::write_file(dir / "a.tar.gz", test::gzip(c.tar + test::tar_end()));
  installer::UnpackRules rules;
  rules.max_total = kLimit;
  auto status = installer::unpack_tar_gz(dir / "a.tar.gz", out, rules);
  EXPECT_TRUE(test::has_outcome(status, c.message));
  std::uintmax_t written = 0;
  // The sum is checked after refusals as well, so a late error cannot hide an oversized file. The
  // iterator does not descend through folder links by default.
  for (const auto& item : fs::recursive_directory_iterator(out)) {
    // lstat keeps a link from being counted as its target. st_size is the logical length, so a
    // sparse file counts with its holes.
    struct stat st {};
    ASSERT_EQ(lstat(item.path().c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) written += static_cast<std::uintmax_t>(st.st_size);
  }
  EXPECT_LE(written, kLimit) << "more bytes on disk than the limit";
}

// The size a link declares counts towards the limit although a link has no content: kLimit - 400
// plus a 400 byte file is exactly the limit and passes, one byte more is refused. In
// pax_size_and_long_names the header says 0 but the pax record says 3, which must win for "abc" to
// be consumed before the next header. The long name has 124 characters, more than the 100 of a tar
// name field.
INSTANTIATE_TEST_SUITE_P(
    Headers, DeclaredHeaders,
    testing::Values(
        Declared{"contiguous_file", entry("jdk/bin/java", '7', "#!/bin/sh\n"), "Nepodporovaný typ v archivu Javy"},
        Declared{"unknown_type", entry("jdk/bin/java", 'Z', "#!/bin/sh\n"), "Nepodporovaný typ v archivu Javy"},
        Declared{"old_gnu_sparse", entry("jdk/big", 'S', kSparseData), "Nepodporovaný typ v archivu Javy"},
        Declared{"pax_sparse_0_1",
                 test::pax_header({"GNU.sparse.size=67108864", "GNU.sparse.numblocks=1",
                                   "GNU.sparse.offset=67107864", "GNU.sparse.numbytes=1000"}) +
                     entry("jdk/big", '0', kSparseData),
                 "Nepodporovaný typ v archivu Javy"},
        Declared{"pax_sparse_1_0",
                 test::pax_header({"GNU.sparse.major=1", "GNU.sparse.minor=0", "GNU.sparse.name=jdk/big",
                                   "GNU.sparse.realsize=67108864"}) +
                     entry("jdk/GNUSparseFile.0/big", '0', test::tar_data("1\n67107864\n1000\n") + kSparseData),
                 "Nepodporovaný typ v archivu Javy"},
        Declared{"file_named_as_folder", entry("jdk/a/", '0', "abc"), "Nebezpečná cesta archivu"},
        Declared{"link_recording_3_GiB", test::tar_header("jdk/l", '2', 3ull << 30, "x"), "Příliš velký rozbalený archiv"},
        Declared{"folder_recording_3_GiB", test::tar_header("jdk/d/", '5', 3ull << 30),
                 "Příliš velký rozbalený archiv"},
        Declared{"link_and_file_within_the_limit",
                 test::tar_header("jdk/l", '2', kLimit - 400, "f") + entry("jdk/f", '0', std::string(400, 'f')), ""},
        Declared{"link_and_file_past_the_limit",
                 test::tar_header("jdk/l", '2', kLimit - 400, "f") + entry("jdk/f", '0', std::string(401, 'f')),
                 "Příliš velký rozbalený archiv"},
        Declared{"pax_size_and_long_names",
                 test::pax_header({"size=3"}) + test::tar_header("jdk/a", '0', 0) + test::tar_data("abc") +
                     entry("././@LongLink", 'L', "jdk/" + std::string(120, 'n')) + entry("jdk/n", '0', "long") +
                     test::tar_header("jdk/sub/", '5', 0),
                 ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Unpack, NeverWritesThroughAnExistingLink) {
  // Opening java2 for writing without removing it first would follow the link and overwrite java,
  // which the last check would show.
  Unpacked u({file("jdk/bin/java", "real"), link("jdk/bin/java2", "java"), file("jdk/bin/java2", "replacement")});
  ASSERT_TRUE(u.status.has_value()) << u.status.error();
  EXPECT_FALSE(fs::is_symlink(u.out / "jdk/bin/java2"));
  EXPECT_EQ(test::read_file(u.out / "jdk/bin/java2"), "replacement");
  EXPECT_EQ(test::read_file(u.out / "jdk/bin/java"), "real");
}

TEST(Unpack, ALinkReplacesAnEarlierFileWithoutTouchingItsTarget) {
  // Here the order is reversed: b exists as a regular file when the link of the same name arrives,
  // and has to make way for it.
  Unpacked u({file("jdk/a", "a"), file("jdk/b", "b"), link("jdk/b", "a")});
  ASSERT_TRUE(u.status.has_value()) << u.status.error();
  EXPECT_TRUE(fs::is_symlink(u.out / "jdk/b"));
  EXPECT_EQ(test::read_file(u.out / "jdk/a"), "a");
}

TEST(Unpack, SizeLimitCountsTheEntryHeaders) {
  installer::UnpackRules rules;
  rules.max_total = 1000;
  // 600 + 400 is exactly the limit and is accepted; 600 + 401 is one byte over. As jdk/b must not
  // exist afterwards, the size has to be judged before the entry is created.
  Unpacked exact({file("jdk/a", std::string(600, 'a')), file("jdk/b", std::string(400, 'b'))}, rules);
  EXPECT_TRUE(exact.status.has_value()) << exact.status.error();
  Unpacked over({file("jdk/a", std::string(600, 'a')), file("jdk/b", std::string(401, 'b'))}, rules);
  ASSERT_FALSE(over.status.has_value());
  EXPECT_EQ(over.status.error(), "Příliš velký rozbalený archiv");
  EXPECT_FALSE(fs::exists(over.out / "jdk/b")) << "the entry past the limit is not written";
}

TEST(Unpack, DefaultLimitIsTwoGibibytes) { EXPECT_EQ(installer::UnpackRules{}.max_total, 2147483648u); }

TEST(Unpack, CorruptArchiveFails) {
  test::TempDir dir;
  fs::create_directories(dir / "out");
  test::write_file(dir / "a.tar.gz", "not a gzip stream at all");
  auto status = installer::unpack_tar_gz(dir / "a.tar.gz", dir / "out");
  EXPECT_FALSE(status.has_value());
  auto missing = installer::unpack_tar_gz(dir / "absent.tar.gz", dir / "out");
  ASSERT_FALSE(missing.has_value());
  // Error 2 is ENOENT. The start of the message is left open, and for the corrupt archive above no
  // text is required at all.
  EXPECT_TRUE(missing.error().ends_with("(os error 2)")) << missing.error();
}

// Only one gzip stream is an archive: what is not gzip, and anything after the stream's end, is refused before
// the unpack is done (a plain tar's entries are not written at all).
struct StreamCase {
  const char* name;
  // Turns the plain tar into the bytes that are stored as a.tar.gz.
  std::function<std::string(const std::string& tar)> bytes;
  bool accepted;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamForm : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamForm, OnlyOneWholeGzipStreamIsUnpacked) {
  const std::string tar = test::tar_header("jdk/a", '0', 5) + test::tar_data("hello") + test::tar_end();
  test::TempDir dir;
  fs::create_directories(dir / "out");
  test::write_file(dir / "a.tar.gz", GetParam().bytes(tar));
  auto status = installer::unpack_tar_gz(dir / "a.tar.gz", dir / "out");
  if (GetParam().accepted) {
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(test::read_file(dir / "out/jdk/a"), "hello");
  } else {
    ASSERT_FALSE(status.has_value());
    // 74 is EBADMSG on Linux. The refused forms share this one text, whether the stream is
    // damaged, cut short or followed by something.
    EXPECT_EQ(status.error(), "Bad message (os error 74)");
  }
}

std::string damaged_checksum(std::string gzipped) {
  // The trailer is four bytes of CRC-32 and four of length. Flipping one bit of the first leaves
  // the compressed data and the length intact, so only comparing the checksum reveals it.
  gzipped[gzipped.size() - 8] ^= 0x01;  // the CRC-32 in the stream's trailer
  return gzipped;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamForm,
    testing::Values(StreamCase{"OneStream", [](const std::string& tar) { return test::gzip(tar); }, true},
                    StreamCase{"PlainTar", [](const std::string& tar) { return tar; }, false},
                    StreamCase{"TrailingBytes", [](const std::string& tar) { return test::gzip(tar) + "junk"; }, false},
                    StreamCase{"TrailingZeros",
                               [](const std::string& tar) { return test::gzip(tar) + std::string(512, '\0'); }, false},
                    StreamCase{"SecondStream",
                               [](const std::string& tar) { return test::gzip(tar) + test::gzip(tar); }, false},
                    StreamCase{"CutStream",
                               [](const std::string& tar) {
                                 const std::string whole = test::gzip(tar);
                                 // Drops just the length field. The tar still inflates completely,
                                 // so the unpacker must insist on the end of the stream and not
                                 // stop at the end of the tar.
                                 return whole.substr(0, whole.size() - 4);
                               },
                               false},
                    StreamCase{"DamagedChecksum",
                               [](const std::string& tar) { return damaged_checksum(test::gzip(tar)); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* link;
  const char* target;
  bool allowed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.link << " -> " << c.target; }

class LinkDepth : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkDepth, FollowsTheDepthRule) {
  EXPECT_EQ(installer::link_target_allowed(GetParam().link, GetParam().target), GetParam().allowed);
}

// Depth starts at the number of folders above the link, "." counts nothing, a name adds one and
// ".." takes one away; a ".." that leaves less than one is refused. For "jdk/a/x" the start is 2:
// "b/../../.." goes 3, 2, 1, 0 and is refused, "./b/./../.." goes 3, 2, 1 and is allowed. "jdk/x"
// to "../y" touches 0 and is refused even though y would lie inside, while "x" to "y" starts at 0
// without any step up and passes.
INSTANTIATE_TEST_SUITE_P(Links, LinkDepth,
                         testing::Values(LinkCase{"jdk/Contents/Home/legal/x", "../java.base/x", true},
                                         LinkCase{"jdk/x", "../y", false}, LinkCase{"jdk/x", "y", true},
                                         LinkCase{"jdk/a/x", "..", true}, LinkCase{"jdk/a/x", "../..", false},
                                         LinkCase{"jdk/a/b/x", "../../c", true}, LinkCase{"x", "y", true},
                                         LinkCase{"", "y", true}, LinkCase{"x", "..", false},
                                         LinkCase{"jdk/a/x", "/abs", false}, LinkCase{"./././jdk/x", "../y", false},
                                         LinkCase{"jdk/a/x", "b/../../..", false},
                                         LinkCase{"jdk/a/x", "./b/./../..", true}));
}  // namespace
