/*
 * Wraps one OpenSSL private key, generated or read from PEM, to export its public half and sign
 * messages. Both constructors throw unless an Ed25519 key results, so the const methods use the
 * key without checking it. The base64 methods encode what the raw ones return.
 */
#include "world/ed25519_key.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "support/base64.hpp"

namespace test {
struct Ed25519Key::Impl {
  // Owned here; EVP_PKEY_free accepts null, so a constructor that throws early still cleans up.
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

Ed25519Key::Ed25519Key() : impl_(std::make_unique<Impl>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &impl_->key) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!made) throw std::runtime_error("Ed25519 key generation failed");
}

Ed25519Key::Ed25519Key(const std::string& private_pem) : impl_(std::make_unique<Impl>()) {
  BIO* text = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  if (text) impl_->key = PEM_read_bio_PrivateKey(text, nullptr, nullptr, nullptr);
  BIO_free(text);
  // PEM can hold other key types, so the type is checked as well as the parse.
  if (!impl_->key || EVP_PKEY_get_id(impl_->key) != EVP_PKEY_ED25519) throw std::runtime_error("no Ed25519 private key");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Ed25519Key::~Ed25519Key() = default;

std::string Ed25519Key::raw_public_key() const {
  std::string out(32, '\0');
  std::size_t length = out.size();
  if (EVP_PKEY_get_raw_public_key(impl_->key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
    throw std::runtime_error("Ed25519 public key export failed");
  return out;
}

std::string Ed25519Key::public_key_base64() const { return support::base64_encode(raw_public_key()); }

std::string Ed25519Key::sign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string out(64, '\0');
  std::size_t length = out.size();
  // The digest argument is null because Ed25519 hashes internally and signs the whole message in
  // one call.
  bool signed_ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) == 1 &&
                   EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!signed_ok) throw std::runtime_error("Ed25519 signing failed");
  return out;
}

std::string Ed25519Key::sign_base64(std::string_view message) const { return support::base64_encode(sign(message)); }
}  // namespace test
