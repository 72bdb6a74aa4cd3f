/*
 * Makes the launch answers that a test server gives in place of the catalog. A manifest is built
 * as ordered JSON, turned into compact text and signed; the text and its signature then travel
 * together in one answer. The manifest can be signed once when the route is set up or anew for
 * each request, which decides whether its expiry stands still or moves with the clock.
 */
#include "world/catalog.hpp"

#include <chrono>

#include "installer/brivel/launch_answer.hpp"
#include "support/base64.hpp"

namespace test {
namespace {
// Members keep the order in which they are set here. The null loader members hold the places that
// a modded manifest fills.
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
  // Assigning to a member that exists keeps its position, so both kinds of manifest have the same
  // order.
  m["loader"] = "fabric";
  m["loaderVersion"] = "0.20.1";
  installer::ModManifest pack;
  pack.files = files;
  m["files"] = installer::mod_manifest_json(pack)["files"];
  return m;
}

std::string partner_answer(std::string_view document, std::string_view signature) {
  support::OrderedJson answer = support::OrderedJson::object();
  // The document goes in as a string, not as a nested object, so the receiver gets back the very
  // text that was signed.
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

CatalogKeySeam::CatalogKeySeam(const Ed25519Key& key) : key_(scoped_catalog_key(key.public_key_base64())) {}

// The manifest must still have a string slug, because the route comes from it. The answer is fixed
// here, so a served expiry eventually passes.
void serve_partner(HttpsServer& core, const Ed25519Key& key, const support::OrderedJson& manifest) {
  std::string document = support::compact(manifest);
  core.route("127.0.0.1", launch_path(manifest["slug"].get<std::string>()),
             Reply::ok(partner_answer(document, key.sign_base64(document))));
}

void serve_partner_signed_per_request(HttpsServer& core, const Ed25519Key& key, std::string_view slug,
                                      std::function<support::OrderedJson(std::uint64_t now_ms)> at) {
  // The key is held by reference and must outlive the route; `at` is moved into the handler.
  core.route("127.0.0.1", launch_path(slug), [&key, at = std::move(at)](const LoggedRequest&) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // One text is both signed and sent, so the signature matches what the client checks.
    const std::string document = support::compact(at(static_cast<std::uint64_t>(now.count())));
    return Reply::ok(partner_answer(document, key.sign_base64(document)));
  });
}
}  // namespace test
