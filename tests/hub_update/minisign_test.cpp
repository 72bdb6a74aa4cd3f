/*
 * Exercises raw Ed25519 verification, the parsing of public-key and signature texts, full
 * verification, and the reading of a version from a trusted comment. Keys and signatures come from
 * a test::Signer built inside the test, so no key material is stored. Texts go through the parsers
 * before verify sees them, and refusals of texts are compared by error value, so a refusal for the
 * wrong reason also fails.
 */
#include "support/minisign.hpp"

#include <gtest/gtest.h>

#include "signer.hpp"
#include "support/base64.hpp"

namespace {
namespace ms = support::minisign;

const std::string kMessage = "archive bytes \x00\x01\x02 and more";

// A parse failure is recorded as a test failure, and a default key is returned so that the caller
// can go on without reading an empty result.
ms::PublicKey key_of(const test::Signer& signer) {
  auto key = ms::parse_public_key(signer.public_key_text());
  EXPECT_TRUE(key) << key.error();
  return key.value_or(ms::PublicKey{});
}

// Passes a parse error on unchanged, so a caller can compare one error value whether parsing or
// verification refused.
support::Status check(const test::Signer& key_owner, const std::string& signature_text, std::string_view message) {
  auto signature = ms::parse_signature(signature_text);
  if (!signature) return std::unexpected(signature.error());
  return ms::verify(key_of(key_owner), *signature, message);
}

TEST(Ed25519, VerifiesOnlyTheSignedMessageWithTheRightLengths) {
  test::Signer signer;
  const std::string signature = signer.sign_raw(kMessage);
  EXPECT_TRUE(support::ed25519_verify(signer.raw_public_key(), kMessage, signature));
  EXPECT_FALSE(support::ed25519_verify(signer.raw_public_key(), kMessage + "x", signature));
  EXPECT_FALSE(support::ed25519_verify(test::Signer().raw_public_key(), kMessage, signature));
  // Dropping one byte leaves a 31-byte key, and the next check a 63-byte signature: a wrong length
  // has to give false, not a read past the end.
  EXPECT_FALSE(support::ed25519_verify(signer.raw_public_key().substr(1), kMessage, signature));
  EXPECT_FALSE(support::ed25519_verify(signer.raw_public_key(), kMessage, signature.substr(0, 63)));
}

TEST(MinisignKey, ParsesTheTwoLineTextAndItsSettingForm) {
  test::Signer signer;
  auto key = ms::parse_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key, signer.raw_public_key());
  EXPECT_TRUE(std::equal(key->id.begin(), key->id.end(), signer.id().begin()));
  // The key line is 2 + 8 + 32 = 42 bytes, so 56 Base64 characters. With the 55-character comment
  // line and two newlines the text has 113 bytes, and Base64 of 113 bytes takes 38 groups of four,
  // 152.
  EXPECT_EQ(signer.public_key_setting().size(), 152u);
}

TEST(MinisignKey, RefusesMalformedTexts) {
  test::Signer signer;
  const std::string text = signer.public_key_text();
  const std::string key_line = text.substr(text.find('\n') + 1);
  // The last text has the right blob length, 2 + 40 = 42 bytes, so its algorithm tag is what must
  // be refused.
  for (const std::string& bad :
       {std::string(), key_line, "comment: x\n" + key_line, text + "extra\n",
        text.substr(0, text.size() - 3) + "\n",  // key line cut short
        "untrusted comment: x\n" + support::base64_encode("Xx" + std::string(40, 'k')) + "\n"}) {
    auto key = ms::parse_public_key(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error(), ms::bad_public_key);
  }
}

struct VerifyCase {
  const char* name;
  bool prehashed;
};

class MinisignVerify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(MinisignVerify, AcceptsTheSignedMessageAndRefusesTampering) {
  test::Signer signer;
  const test::Signer::Options options{.prehashed = GetParam().prehashed, .trusted_comment = "timestamp:1\tversion:1.0.0"};
  const std::string text = signer.signature_text(kMessage, options);
  auto ok = check(signer, text, kMessage);
  EXPECT_TRUE(ok) << ok.error();
  EXPECT_EQ(ms::parse_signature(text)->prehashed, GetParam().prehashed);

  EXPECT_EQ(check(signer, text, kMessage + "!").error(), ms::not_verified);

  std::string comment_changed = text;
  // The replacement has the same 13 characters and leaves the message signature intact. Only the
  // second signature, which covers the comment, can fail, hence the separate error.
  comment_changed.replace(comment_changed.find("version:1.0.0"), 13, "version:9.0.0");
  EXPECT_EQ(check(signer, comment_changed, kMessage).error(), ms::comment_not_verified);

  test::Signer stranger;
  // The stranger's id is random, so the mismatch shows before any signature is checked against the
  // key. Once the id is copied below, only the signature itself can tell the two keys apart.
  EXPECT_EQ(check(signer, stranger.signature_text(kMessage, options), kMessage).error(), ms::other_key);
  stranger.set_id(signer.id());  // another key claiming the configured key's id
  EXPECT_EQ(check(signer, stranger.signature_text(kMessage, options), kMessage).error(), ms::not_verified);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MinisignVerify,
                         ::testing::Values(VerifyCase{"prehashed", true}, VerifyCase{"legacy", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MinisignSignature, RefusesMalformedTexts) {
  test::Signer signer;
  const std::string text = signer.signature_text(kMessage, {.trusted_comment = "version:1.0.0"});
  std::string unknown_algorithm = text;
  {
    // The second line holds the blob. Its first two bytes are overwritten in place, so length, id
    // and signature stay as they were and only the algorithm tag is unknown.
    const std::size_t start = text.find('\n') + 1, end = text.find('\n', start);
    auto blob = support::base64_decode(text.substr(start, end - start));
    ASSERT_TRUE(blob);
    blob->replace(0, 2, "Xy");
    unknown_algorithm.replace(start, end - start, support::base64_encode(*blob));
  }
  std::string no_trusted_prefix = text;
  no_trusted_prefix.replace(no_trusted_prefix.find("trusted comment: "), 17, "comment: ");
  // Searching from size - 2 skips the final newline and finds the one before it, so the cut
  // removes exactly the fourth line.
  const std::string three_lines = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
  for (const std::string& bad : {std::string(), three_lines, no_trusted_prefix, unknown_algorithm, text + "more\n"}) {
    auto signature = ms::parse_signature(bad);
    ASSERT_FALSE(signature) << bad;
    EXPECT_EQ(signature.error(), ms::bad_signature);
  }
}

struct CommentCase {
  std::string comment;
  // Empty when the comment has no version field, which differs from an empty string for a field
  // without a value.
  std::optional<std::string> version;
};

class SignedVersion : public ::testing::TestWithParam<CommentCase> {};

TEST_P(SignedVersion, TakesTheFirstVersionField) {
  EXPECT_EQ(ms::signed_version(GetParam().comment), GetParam().version) << GetParam().comment;
}

// Fields are separated by tabs alone: after a space "version:" is not a field start. The name is
// case-sensitive, and an empty field between two tabs is skipped over.
INSTANTIATE_TEST_SUITE_P(
    Comments, SignedVersion,
    ::testing::Values(CommentCase{"timestamp:1700000000\tfile:hub.tar.gz\tversion:0.2.0", "0.2.0"},
                      CommentCase{"version:v1.0.0", "v1.0.0"}, CommentCase{"version:1.0.0\tversion:2.0.0", "1.0.0"},
                      CommentCase{"version:", ""}, CommentCase{"timestamp:1 version:1.0.0", std::nullopt},
                      CommentCase{" version:1.0.0", std::nullopt}, CommentCase{"Version:1.0.0", std::nullopt},
                      CommentCase{"", std::nullopt}, CommentCase{"file:x\t\tversion:3.0.0", "3.0.0"}));
}  // namespace
