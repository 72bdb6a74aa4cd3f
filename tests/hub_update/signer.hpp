#pragma once
// Minisign key pairs and signatures made at test time with OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/base64.hpp"

namespace test {
class Signer {
 public:
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) throw std::runtime_error("keygen");
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
    if (RAND_bytes(id_.data(), id_.size()) != 1) throw std::runtime_error("random");
  }

  // The same key pair under another key id.
  void set_id(const std::array<unsigned char, 8>& id) { id_ = id; }
  const std::array<unsigned char, 8>& id() const { return id_; }

  std::string raw_public_key() const {
    std::string out(32, '\0');
    std::size_t length = out.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
  }

  std::string sign_raw(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out(64, '\0');
    std::size_t length = out.size();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return out;
  }

  std::string hex_id() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto it = id_.rbegin(); it != id_.rend(); ++it) {
      out.push_back(digits[*it >> 4]);
      out.push_back(digits[*it & 15]);
    }
    return out;
  }

  // The two-line public-key text.
  std::string public_key_text() const {
    const std::string key = "Ed" + std::string(reinterpret_cast<const char*>(id_.data()), 8) + raw_public_key();
    return "untrusted comment: minisign public key " + hex_id() + "\n" + support::base64_encode(key) + "\n";
  }
  // The setting's form: Base64 of the public-key text.
  std::string public_key_setting() const { return support::base64_encode(public_key_text()); }

  struct Options {
    bool prehashed = true;
    std::string trusted_comment;
  };

  // The four-line signature text.
  std::string signature_text(std::string_view message, const Options& options) const {
    std::string signed_bytes(message);
    if (options.prehashed) signed_bytes = blake2b512(message);
    const std::string signature = sign_raw(signed_bytes);
    const std::string blob =
        std::string(options.prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id_.data()), 8) + signature;
    const std::string global = sign_raw(signature + options.trusted_comment);
    return "untrusted comment: signature from minisign secret key\n" + support::base64_encode(blob) +
           "\ntrusted comment: " + options.trusted_comment + "\n" + support::base64_encode(global) + "\n";
  }

  static std::string blake2b512(std::string_view message) {
    unsigned char digest[64];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
  std::array<unsigned char, 8> id_{};
};
}  // namespace test
