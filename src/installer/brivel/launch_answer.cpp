#include "installer/brivel/launch_answer.hpp"

#include <algorithm>

#include "brivel/build_settings.hpp"
#include "installer/fetch/net.hpp"
#include "support/base64.hpp"
#include "support/clock.hpp"
#include "support/json.hpp"
#include "support/minisign.hpp"
#include "support/result.hpp"
#include "support/test_override.hpp"
#include "installer/metadata/game_line.hpp"

namespace installer::brivel {
namespace {
using support::Json;

constexpr std::string_view bad_signature = "Invalid Brivel manifest signature";
constexpr std::string_view unsupported = "Invalid or unsupported Brivel game configuration";

// A function-local static, so the object is made on first use and both catalog_key and
// set_catalog_key reach the same one.
support::TestOverride<std::string>& key_override() {
  static support::TestOverride<std::string> key;
  return key;
}

std::string catalog_key() { return key_override().value_or(std::string(build_settings::catalog_pubkey)); }

bool lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool host_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The answer body, at most answer_limit bytes; statuses 400 to 599 fail before any body byte is read.
support::Result<std::string> fetch_answer(const support::http::Client& client, std::string_view hub_token,
                                          std::string_view slug) {
  auto url = TRY(core_url("/api/v1/brivel/servers/" + support::http::encode_path_segment(slug) + "/launch"));
  support::http::Request request;
  request.url = url;
  request.headers.push_back({"Authorization", "Bearer " + std::string(hub_token)});
  std::string body;
  TRY(client.send(request, support::http::capped_body(body, answer_limit, "Launch manifest exceeds size limit"),
                          support::http::error_for_status));
  return body;
}

// The JSON comparison with true is typed: a 1 or the string "true" does not match. An answer that
// misses any condition goes down the partner path and then needs a signed document.
bool official_answer(const Json& answer, std::string_view slug) {
  if (slug != community_slug || !answer.is_object()) return false;
  auto official = answer.find("official");
  auto answered_slug = answer.find("slug");
  return official != answer.end() && *official == true && answered_slug != answer.end() &&
         answered_slug->is_string() && answered_slug->get_ref<const std::string&>() == slug;
}

support::Result<SelectedServer> community_server(const Json& answer) {
  auto version = answer.find("minecraftVersion");
  if (version == answer.end() || *version != std::string(ostrale_game_version))
    return support::fail("Unsupported Kormeda version");
  auto port = answer.find("port");
  if (port == answer.end()) return support::fail("Invalid server port");
  auto number = support::json_u16(*port);
  if (!number) return support::fail("Invalid server port");
  auto host = TRY(installer::text(answer, "host"));
  auto joined = TRY(address(host, *number));
  return Official{std::move(joined)};
}

bool fits_kind(const ServerManifest& m) {
  if (m.kind == "vanilla") return !m.loader && !m.loader_version && m.files.empty();
  if (m.kind == "modded") return m.loader == "fabric" && m.loader_version == ostrale_fabric_loader && !m.files.empty();
  return false;
}

support::Status usable(const ServerManifest& m, std::string_view slug, std::uint64_t now) {
  bool ok = m.slug == slug && now <= m.expires_at && m.expires_at - now <= manifest_lifetime_ms &&
            m.minecraft_version == ostrale_game_version && fits_kind(m);
  if (!ok) return support::fail(std::string(unsupported));
  return {};
}

support::Result<SelectedServer> partner_server(const Json& answer, std::string_view slug) {
  auto document = TRY(installer::text(answer, "document"));
  auto signature = TRY(installer::text(answer, "signature"));
  // Nothing of the document is read before its signature is proven.
  TRY(verify_document(document, signature));
  auto manifest = TRY(parse_server_manifest(document));
  auto now = TRY(support::epoch_millis());
  TRY(usable(manifest, slug, now));
  TRY(address(manifest.host, manifest.port));
  return Partner{std::move(manifest)};
}
}  // namespace

bool valid_slug(std::string_view slug) {
  // The length test comes first because front() on an empty view is undefined. "a" is too short
  // and "-ab" starts wrongly, while "ab-" passes.
  return slug.size() >= 2 && slug.size() <= 63 && lower_alnum(slug.front()) &&
         std::ranges::all_of(slug, [](char c) { return lower_alnum(c) || c == '-'; });
}

support::Result<SelectedServer> load(const support::http::Client& client, std::string_view hub_token,
                                     std::string_view slug) {
  if (!valid_slug(slug)) return support::fail("Invalid server selection");
  auto body = TRY(fetch_answer(client, hub_token, slug));
  return read_answer(body, slug);
}

support::Result<SelectedServer> read_answer(std::string_view body, std::string_view slug) {
  auto answer = TRY(support::parse_json(body, {.reject_duplicate_keys = false}));
  if (official_answer(answer, slug)) return community_server(answer);
  return partner_server(answer, slug);
}

support::Status verify_document(std::string_view document, std::string_view signature) {
  auto signature_bytes = TRY(support::base64_decode(signature));
  auto key = TRY(support::base64_decode(catalog_key()));
  // A signature other than 64 bytes or a key other than 32 bytes never verifies.
  if (!support::ed25519_verify(key, document, signature_bytes)) return support::fail(std::string(bad_signature));
  return {};
}

support::Result<std::string> address(std::string_view host, std::uint16_t port) {
  // The dot rule also refuses an empty host and a bare name such as "localhost". A colon is not a
  // host byte, so the result holds exactly one: "a.b" with port 7000 gives "a.b:7000".
  bool ok = host.size() <= 253 && host.find('.') != std::string_view::npos && std::ranges::all_of(host, host_byte) &&
            port != 0;
  if (!ok) return support::fail("Invalid server address");
  return std::string(host) + ":" + std::to_string(port);
}

namespace testing {
std::optional<std::string> set_catalog_key(std::optional<std::string> base64) {
  // A test can pass the returned value back in to restore the previous state.
  return key_override().set(std::move(base64));
}
}  // namespace testing
}  // namespace installer::brivel
