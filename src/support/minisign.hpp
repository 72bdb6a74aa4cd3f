#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {
// Ed25519 (RFC 8032, no pre-hashing) through OpenSSL: true when `signature` (64 bytes) over `message`
// verifies with `public_key` (32 bytes). Wrong lengths never verify.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// Minisign keys and signatures: Ed25519 over the message ("Ed") or over its BLAKE2b-512 digest ("ED"), and a
// second Ed25519 signature binding the trusted comment to the first.
namespace minisign {
using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  std::string key;  // 32 bytes
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::string signature;  // 64 bytes
  std::string trusted_comment;  // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes, over signature followed by trusted_comment
};

// The two-line public-key text: an "untrusted comment: " line and the Base64 key line.
Result<PublicKey> parse_public_key(std::string_view text);
// The four-line signature text: untrusted comment, Base64 signature, "trusted comment: " line, Base64
// global signature. A final line feed is optional.
Result<Signature> parse_signature(std::string_view text);
// Checks the key id, the signature over `message` and the trusted comment's signature.
Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

// The value of the first tab-separated field of a trusted comment that begins with "version:".
std::optional<std::string> signed_version(std::string_view trusted_comment);

inline constexpr std::string_view bad_public_key = "The update public key is not a valid minisign public key.";
inline constexpr std::string_view bad_signature = "The update signature is not a valid minisign signature.";
inline constexpr std::string_view other_key = "The update was signed with another key.";
inline constexpr std::string_view not_verified = "The update signature does not verify.";
inline constexpr std::string_view comment_not_verified = "The trusted comment of the update signature does not verify.";
}  // namespace minisign
}  // namespace support
