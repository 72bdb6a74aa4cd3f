/*
 * Plays the server side of the partner catalog for tests. It makes a throwaway Ed25519 key, builds
 * launch manifests, signs their compact JSON text and serves the result on a test HTTPS server.
 * For an answer to verify, the same key must be given to CatalogKeySeam, which installs its public
 * half in the installer, and to serve_partner, which signs.
 */
#include "support/catalog.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "installer/brivel/launch_answer.hpp"
#include "support/base64.hpp"

namespace test {
struct Ed25519Key::Impl {
  EVP_PKEY* key = nullptr;
  // EVP_PKEY_free accepts null, so this also holds when key generation failed; impl_ is already
  // built then and is destroyed as the constructor throws.
  ~Impl() { EVP_PKEY_free(key); }
};

Ed25519Key::Ed25519Key() : impl_(std::make_unique<Impl>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &impl_->key) == 1;
  // Freed before the throw, so the failure path doesn't leak the context.
  EVP_PKEY_CTX_free(ctx);
  if (!made) throw std::runtime_error("Ed25519 key generation failed");
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Ed25519Key::~Ed25519Key() = default;

std::string Ed25519Key::raw_public_key() const {
  std::string out(32, '\0');
  // OpenSSL reads this as the buffer size and writes back the length used; a raw Ed25519 public
  // key is 32 bytes.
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
  // The digest stays null because Ed25519 does its own hashing, and the message must be passed in
  // one call. The signature is 64 bytes.
  bool signed_ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) == 1 &&
                   EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!signed_ok) throw std::runtime_error("Ed25519 signing failed");
  return out;
}

std::string Ed25519Key::sign_base64(std::string_view message) const { return support::base64_encode(sign(message)); }

namespace {
support::OrderedJson manifest(std::string_view slug, std::string_view kind, std::uint64_t expires_at) {
  support::OrderedJson m = support::OrderedJson::object();
  m["slug"] = slug;
  m["host"] = std::string(slug) + ".partners.test";
  m["port"] = 25565;
  m["kind"] = kind;
  m["minecraftVersion"] = "26.3";
  m["loader"] = nullptr;
  m["loaderVersion"] = nullptr;
  m["version"] = "2.1.0";
  m["files"] = support::OrderedJson::array();
  m["expiresAt"] = expires_at;
  return m;
}
}  // namespace

support::OrderedJson vanilla_manifest(std::string_view slug, std::uint64_t expires_at) {
  return manifest(slug, "vanilla", expires_at);
}

support::OrderedJson modded_manifest(std::string_view slug, std::uint64_t expires_at,
                                     const std::vector<installer::ModEntry>& files) {
  auto m = manifest(slug, "modded", expires_at);
  m["loader"] = "fabric";
  m["loaderVersion"] = "0.20.1";
  installer::ModManifest pack;
  pack.files = files;
  // The entries go through the installer's own writer, so their form can't drift from what it
  // uses; only the files part is kept.
  m["files"] = installer::mod_manifest_json(pack)["files"];
  return m;
}

std::string partner_answer(std::string_view document, std::string_view signature) {
  support::OrderedJson answer = support::OrderedJson::object();
  // The document goes in as a string, not as nested JSON, so the reader gets back exactly the
  // bytes that were signed.
  answer["document"] = document;
  answer["signature"] = signature;
  return support::compact(answer);
}

support::OrderedJson community_answer(std::string_view host, std::uint16_t port) {
  support::OrderedJson answer = support::OrderedJson::object();
  answer["official"] = true;
  answer["slug"] = "kormeda";
  answer["minecraftVersion"] = "26.3";
  answer["port"] = port;
  answer["host"] = host;
  return answer;
}

std::string launch_path(std::string_view slug) { return "/api/v1/brivel/servers/" + std::string(slug) + "/launch"; }

CatalogKeySeam::CatalogKeySeam(const Ed25519Key& key) {
  installer::brivel::testing::set_catalog_key(key.public_key_base64());
}
// This clears the override instead of putting back an earlier key, so seams must not be nested.
CatalogKeySeam::~CatalogKeySeam() { installer::brivel::testing::set_catalog_key(std::nullopt); }

void serve_partner(HttpsServer& core, const Ed25519Key& key, const support::OrderedJson& manifest) {
  // Serialized once and used for both the signature and the answer, which must match byte for
  // byte.
  std::string document = support::compact(manifest);
  core.route("127.0.0.1", launch_path(manifest["slug"].get<std::string>()),
             Reply::ok(partner_answer(document, key.sign_base64(document))));
}
}  // namespace test
