/*
 * Computes SHA-1, SHA-256 or SHA-512 over data fed in piece by piece. The constructor starts an
 * OpenSSL context, update feeds it, and hex finishes it once and turns the raw bytes into text.
 * digest_hex runs that sequence for a single buffer.
 */
#include "support/digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace support {
struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
const EVP_MD* algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::sha1:
      return EVP_sha1();
    case DigestKind::sha256:
      return EVP_sha256();
    case DigestKind::sha512:
      return EVP_sha512();
  }
  return nullptr;
}
}  // namespace

Digest::Digest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // Only allocation failure can stop a built-in algorithm from starting.
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, algorithm(kind), nullptr) != 1) throw std::bad_alloc();
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
  // An empty piece leaves the digest unchanged, so a null pointer with size 0 does not reach
  // OpenSSL.
  if (size) EVP_DigestUpdate(state_->ctx, data, size);
}

std::string Digest::hex() {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, bytes, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3f gives '3' and then 'f'.
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0xf];
  }
  return text;
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  Digest digest(kind);
  digest.update(bytes);
  return digest.hex();
}
}  // namespace support
