/*
 * Turns the text forms of a minisign public key and signature into fixed-size binary parts and
 * checks a message against them through OpenSSL. Both parsers use the same line splitter and
 * Base64 decoder and answer one fixed message for each kind of malformed text. The parsed values
 * then meet in verify, which compares key ids, checks the signature over the message or its
 * digest, and last the signature over the trusted comment. Reading the version field verifies
 * nothing, so its answer means something only for a comment that verify has accepted.
 */
#include "support/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/base64.hpp"

namespace support {
namespace {
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

std::optional<std::string> blake2b512(std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), length);
}

// Splits at line feeds; one final line feed ends the last line, a carriage return before it is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  // Without this, "a\nb\n" would give three lines instead of two and fail the exact line counts of
  // the parsers. A second final line feed still counts as an extra, empty line, and an empty text
  // gives one empty line.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
}  // namespace

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing, which is also why the message goes to
  // OpenSSL in one call rather than in updates.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
}

namespace minisign {
Result<PublicKey> parse_public_key(std::string_view text) {
  auto parts = lines(text);
  if (parts.size() != 2 || !parts[0].starts_with(kUntrusted)) return fail(std::string(bad_public_key));
  auto decoded = base64_decode(parts[1]);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key. Checking the size first keeps the
  // copies below in range.
  if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed") return fail(std::string(bad_public_key));
  PublicKey key;
  std::copy_n(decoded->begin() + 2, 8, key.id.begin());
  key.key = decoded->substr(10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto parts = lines(text);
  if (parts.size() != 4 || !parts[0].starts_with(kUntrusted) || !parts[2].starts_with(kTrusted))
    return fail(std::string(bad_signature));
  auto decoded = base64_decode(parts[1]);
  auto global = base64_decode(parts[3]);
  // Here the 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!decoded || decoded->size() != 74 || !global || global->size() != 64) return fail(std::string(bad_signature));
  Signature signature;
  const std::string algorithm = decoded->substr(0, 2);
  // The two marks differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail(std::string(bad_signature));
  }
  std::copy_n(decoded->begin() + 2, 8, signature.key_id.begin());
  signature.signature = decoded->substr(10, 64);
  signature.trusted_comment = std::string(parts[2].substr(kTrusted.size()));
  signature.global_signature = std::move(*global);
  return signature;
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  // The id serves to give a clearer message; the checks below rest on the key itself.
  if (key.id != signature.key_id) return fail(std::string(other_key));
  std::string digest;
  if (signature.prehashed) {
    auto hashed = blake2b512(message);
    if (!hashed) return fail(std::string(not_verified));
    digest = std::move(*hashed);
    // The view now points into digest, which is declared outside this block so that it still lives
    // when the signature is checked.
    message = digest;
  }
  if (!ed25519_verify(key.key, message, signature.signature)) return fail(std::string(not_verified));
  if (!ed25519_verify(key.key, signature.signature + signature.trusted_comment, signature.global_signature))
    return fail(std::string(comment_not_verified));
  return {};
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t start = 0;
  // For "file:a\tversion:1.2" the first tab is at 6, so the second field starts at 7 and "1.2" is
  // returned. A final tab leaves start equal to the size, where substr still gives a valid empty
  // field.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find('\t', start);
    std::string_view field = trusted_comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}
}  // namespace minisign
}  // namespace support
