#pragma once
// Ed25519 key pairs made at test time with OpenSSL, for the catalog's launch manifests and the release signatures.
#include <memory>
#include <string>
#include <string_view>

namespace test {
// An Ed25519 key pair generated when constructed.
class Ed25519Key {
 public:
  Ed25519Key();
  // The key pair whose private half `private_pem` holds (PKCS #8 PEM, as `openssl genpkey` writes it).
  explicit Ed25519Key(const std::string& private_pem);
  ~Ed25519Key();
  Ed25519Key(const Ed25519Key&) = delete;
  Ed25519Key& operator=(const Ed25519Key&) = delete;

  std::string raw_public_key() const;  // 32 bytes
  std::string public_key_base64() const;
  std::string sign(std::string_view message) const;  // 64 bytes
  std::string sign_base64(std::string_view message) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace test
