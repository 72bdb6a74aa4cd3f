/*
 * Builds key and signature texts in the Minisign layout from one Ed25519 key pair and an 8-byte
 * key id. Every signature goes through sign_raw; signature_text calls it twice, first for the
 * message or its digest, then for that signature joined with the trusted comment. The id is
 * independent of the key pair, so a test can make two signers share an id.
 */
#pragma once
// Minisign key pairs and signatures made at test time with OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/base64.hpp"
#include "world/ed25519_key.hpp"

namespace test {
class Signer {
 public:
  Signer() {
    if (RAND_bytes(id_.data(), id_.size()) != 1) throw std::runtime_error("random");
  }

  // The same key pair under another key id.
  void set_id(const std::array<unsigned char, 8>& id) { id_ = id; }
  const std::array<unsigned char, 8>& id() const { return id_; }

  std::string raw_public_key() const { return key_.raw_public_key(); }
  std::string sign_raw(std::string_view message) const { return key_.sign(message); }

  // Writes the bytes from last to first, high digit first: an id of 01 02 ... 08 gives
  // "0807060504030201".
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
    // The length 8 is passed explicitly because a random id may hold a zero byte, which would end
    // a C string early.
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
    // The tag has to match what was signed: "ED" for the digest, "Ed" for the message itself. The
    // blob is 2 + 8 + 64 = 74 bytes.
    const std::string blob =
        std::string(options.prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id_.data()), 8) + signature;
    // Covers the 64 raw signature bytes and the comment, but neither the tag nor the id.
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
  Ed25519Key key_;
  std::array<unsigned char, 8> id_{};
};
}  // namespace test
