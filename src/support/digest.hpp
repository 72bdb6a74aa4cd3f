/*
 * Offers an incremental hash and one-call helpers that return it as lowercase hex text. A caller
 * either constructs a Digest, updates it and takes the text once, or calls a helper, which passes
 * its algorithm to digest_hex.
 */
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace support {
enum class DigestKind { sha1, sha256, sha512 };

// Incremental digest through OpenSSL EVP.
class Digest {
 public:
  explicit Digest(DigestKind kind);
  ~Digest();
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // Lowercase hexadecimal; the digest cannot be updated afterwards.
  std::string hex();

 private:
  struct State;
  // Moving takes the state away, so a moved-from digest may only be destroyed or assigned to.
  std::unique_ptr<State> state_;
};

std::string digest_hex(DigestKind kind, std::string_view bytes);
inline std::string sha1_hex(std::string_view bytes) { return digest_hex(DigestKind::sha1, bytes); }
inline std::string sha256_hex(std::string_view bytes) { return digest_hex(DigestKind::sha256, bytes); }
inline std::string sha512_hex(std::string_view bytes) { return digest_hex(DigestKind::sha512, bytes); }
}  // namespace support
