/*
 * Checks the digest functions against fixed hex strings. A table of inputs drives one
 * parameterized test that hashes the same text twice, in one call and through the incremental
 * object, so both forms have to agree with the table. A second test ties the shortcut functions to
 * that code by comparing values or output lengths.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/digest.hpp"

namespace {
struct DigestCase {
  support::DigestKind kind;
  std::string input;
  const char* hex;
};

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, MatchesPublishedVectors) {
  const DigestCase& c = GetParam();
  EXPECT_EQ(support::digest_hex(c.kind, c.input), c.hex);
  // Fed in uneven pieces, the incremental form gives the same value.
  support::Digest digest(c.kind);
  // The offset moves by the piece just fed before the piece grows, so pieces of 1, 3, 7 and 15
  // bytes start at 0, 1, 4 and 11 without gaps or overlap. For "abc" that is "a", then "bc", as
  // substr cuts the last piece short. Empty input gets no update at all.
  for (std::size_t at = 0, piece = 1; at < c.input.size(); at += piece, piece = piece * 2 + 1) {
    digest.update(std::string_view(c.input).substr(at, piece));
  }
  EXPECT_EQ(digest.hex(), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DigestTest, ::testing::Values(
    DigestCase{support::DigestKind::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    DigestCase{support::DigestKind::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    DigestCase{support::DigestKind::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    DigestCase{support::DigestKind::sha256, std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    DigestCase{support::DigestKind::sha512, "abc",
               "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
               "454d4423643ce80e2a9ac94fa54ca49f"}));

TEST(DigestShortcuts, NameTheirAlgorithm) {
  EXPECT_EQ(support::sha1_hex("abc"), support::digest_hex(support::DigestKind::sha1, "abc"));
  // Length is enough to tell the algorithms apart here: 256 bits are 64 hex digits and 512 bits
  // are 128.
  EXPECT_EQ(support::sha256_hex("abc").size(), 64u);
  EXPECT_EQ(support::sha512_hex("abc").size(), 128u);
}
}  // namespace
