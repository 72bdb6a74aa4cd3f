// Launch answers. The first byte chooses the case. Even: the rest is an answer body from outside; no key of
// ours signed it, so it is never taken for a partner's, and a community answer is one only for the community
// slug, with an address the address rule accepts. Odd: the rest is a launch manifest that the catalog's key
// signs; a partner is answered only with exactly the manifest the reader makes of those bytes, and one changed
// signature byte refuses it.
#include <openssl/evp.h>

#include <chrono>

#include "fuzz_check.hpp"
#include "installer/brivel/launch_answer.hpp"
#include "support/base64.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace {
constexpr std::uint64_t now_ms = 1'780'000'000'000;

struct Catalog {
  EVP_PKEY* key = nullptr;
  Catalog() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) std::abort();
    EVP_PKEY_CTX_free(ctx);
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length);
    installer::brivel::testing::set_catalog_key(support::base64_encode(raw));
    support::testing::set_clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms)));
  }
  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string out(64, '\0');
    std::size_t length = out.size();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return out;
  }
};

std::string answer(std::string_view document, std::string_view signature) {
  return support::compact(support::OrderedJson{{"document", document}, {"signature", signature}});
}

void outside_answer(std::string_view body, bool community) {
  const std::string_view slug = community ? installer::brivel::community_slug : "alpha-1";
  auto selected = installer::brivel::read_answer(body, slug);
  if (!selected) return;
  auto* official = std::get_if<installer::brivel::Official>(&*selected);
  FUZZ_CHECK(official && community);
  const auto colon = official->address.rfind(':');
  FUZZ_CHECK(colon != std::string::npos);
  const int port = std::stoi(official->address.substr(colon + 1));
  FUZZ_CHECK(port > 0 && port <= 65535);
  auto again = installer::brivel::address(official->address.substr(0, colon), static_cast<std::uint16_t>(port));
  FUZZ_CHECK(again && *again == official->address);
}

void signed_document(const Catalog& catalog, std::string_view document) {
  // A JSON string carries only UTF-8 text.
  if (!support::valid_utf8(document)) return;
  auto manifest = installer::brivel::parse_server_manifest(document);
  const std::string slug = manifest && installer::brivel::valid_slug(manifest->slug) ? manifest->slug : "alpha-1";
  std::string signature = catalog.sign(document);
  auto selected = installer::brivel::read_answer(answer(document, support::base64_encode(signature)), slug);
  if (!manifest) FUZZ_CHECK(!selected && selected.error() == manifest.error());
  if (selected) {
    auto* partner = std::get_if<installer::brivel::Partner>(&*selected);
    FUZZ_CHECK(partner && partner->manifest == *manifest);
    FUZZ_CHECK(now_ms <= manifest->expires_at && manifest->expires_at - now_ms <= 600'000);
  }
  signature[signature.size() / 2] ^= 1;
  auto tampered = installer::brivel::read_answer(answer(document, support::base64_encode(signature)), slug);
  FUZZ_CHECK(!tampered && tampered.error() == "Invalid Brivel manifest signature");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const Catalog catalog;
  if (size == 0) return 0;
  const std::string_view rest = fuzz_text(data + 1, size - 1);
  if (data[0] & 1) signed_document(catalog, rest);
  else outside_answer(rest, data[0] & 2);
  return 0;
}
