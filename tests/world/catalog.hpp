#pragma once
// The catalog's half of the test world: an Ed25519 key pair made at test time that signs partner launch
// manifests, the three launch answers (community server, vanilla and modded partner) and the Core API route that
// serves them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "support/json.hpp"
#include "world/ed25519_key.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"

namespace test {

// Members of a partner launch manifest in record order; tests change members or remove them before signing.
support::OrderedJson vanilla_manifest(std::string_view slug, std::uint64_t expires_at);
support::OrderedJson modded_manifest(std::string_view slug, std::uint64_t expires_at,
                                     const std::vector<installer::ModEntry>& files);

// {"document": ..., "signature": ...} around a document text and its signature text.
std::string partner_answer(std::string_view document, std::string_view signature);
// The community server's answer for "kormeda".
support::OrderedJson community_answer(std::string_view host = "play.kormeda.test", std::uint16_t port = 25565);

// The Core API path of a server's launch answer.
std::string launch_path(std::string_view slug);

// For its lifetime the catalog's public key is `key`'s; puts back the key it replaced at the end.
class CatalogKeySeam {
 public:
  explicit CatalogKeySeam(const Ed25519Key& key);

 private:
  Restore key_;
};

// Signs a manifest's compact text and serves it as the launch answer of its slug on the Core API `core`.
void serve_partner(HttpsServer& core, const Ed25519Key& key, const support::OrderedJson& manifest);
// Serves the launch answer of `slug` signed anew at every request, from the manifest `at(now)` makes (now in ms
// since the epoch), so that its expiry stays ahead of the clock however long the server runs.
void serve_partner_signed_per_request(HttpsServer& core, const Ed25519Key& key, std::string_view slug,
                                      std::function<support::OrderedJson(std::uint64_t now_ms)> at);
}  // namespace test
