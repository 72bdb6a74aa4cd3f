/*
 * Builds addresses for the Core API and fetches vendor files and metadata over HTTP, then picks
 * typed values out of the parsed JSON. The two kinds of traffic follow different rules:
 * core_record() takes its address from core_url(), which checks the configured origin and the
 * endpoint, while get() admits only URLs that pass allowed(). Metadata runs from json() through
 * read_small() to get(), so it meets the same host check as file downloads, plus a size limit.
 * Failures come back as results carrying a display text.
 */
#include "installer/fetch/net.hpp"

#include <algorithm>

#include "brivel/build_settings.hpp"
#include "support/result.hpp"
#include "support/test_override.hpp"
#include "support/text.hpp"

namespace installer {
namespace {

// A function-local static, built on first use; the testing setter and core_url() share this one
// object.
support::TestOverride<std::string>& origin_override() {
  static support::TestOverride<std::string> origin;
  return origin;
}

std::string configured_origin() { return origin_override().value_or(std::string(build_settings::core_api_origin)); }

// `text` is the origin as written: the parser drops an empty query or fragment ("https://host#"), so "?" and
// "#" are looked for in the text itself.
bool acceptable_origin(std::string_view text, const support::http::Url& origin) {
  if (text.find_first_of("?#") != std::string_view::npos) return false;
  const std::string host = support::ascii_lower(origin.host());
  bool secure = origin.scheme() == "https";
  bool loopback = origin.scheme() == "http" && (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
  return (secure || loopback) && !host.empty() && !origin.has_user() && !origin.has_password() &&
         origin.path() == "/" && !origin.query() && !origin.fragment();
}

// The endpoint must stay a path on the origin's host. "//other/x" is a network-path reference, so
// resolving it would replace the host; some URL parsers also read a backslash as a slash.
bool safe_endpoint(std::string_view endpoint) {
  if (!endpoint.starts_with('/') || endpoint.starts_with("//")) return false;
  return std::none_of(endpoint.begin(), endpoint.end(), [](char c) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and be
    // refused as a control character.
    auto u = static_cast<unsigned char>(c);
    return c == '\\' || u < 0x20 || u == 0x7f;
  });
}

}  // namespace

support::Result<std::string> core_url(std::string_view endpoint) {
  std::string trimmed = support::trim_unicode_space(configured_origin());
  // Trimming comes first, so an origin of nothing but spaces also selects the fallback, which then
  // passes through the same checks.
  if (trimmed.empty()) trimmed = fallback_core_origin;
  auto origin = support::http::Url::parse(trimmed);
  if (!origin) return support::fail("Neplatná adresa Core API");
  if (!acceptable_origin(trimmed, *origin)) return support::fail("Core API vyžaduje HTTPS nebo lokální HTTP");
  if (!safe_endpoint(endpoint)) return support::fail("Neplatná cesta Core API");
  auto resolved = origin->resolve(endpoint);
  if (!resolved) return support::fail("Neplatná cesta Core API");
  return resolved->str();
}

support::Result<support::Json> core_record(const support::http::Client& client, std::string_view endpoint,
                                           std::string_view failure) {
  auto url = TRY(core_url(endpoint));
  auto answer = client.fetch({.url = url});
  // Transport errors, statuses 400 to 599 and unparsable bodies all become the caller's `failure`
  // text; a refused address keeps the message of core_url().
  if (!answer || (answer->head.status >= 400 && answer->head.status <= 599)) return support::fail(std::string(failure));
  auto record = support::parse_json(answer->body, {.reject_duplicate_keys = false});
  if (!record) return support::fail(std::string(failure));
  return record;
}

// Hosts match whole, so a subdomain needs its own entry, and entries must be lower case because
// the host is lowered before the search.
bool allowed(const support::http::Url& url) {
  if (url.scheme() != "https" || url.port() != 443 || url.has_user() || url.has_password()) return false;
  const std::string host = support::ascii_lower(url.host());
  return std::find(allowlisted_hosts.begin(), allowlisted_hosts.end(), host) != allowlisted_hosts.end();
}

support::Result<support::http::Client> client() {
  return support::http::make_client(support::http::profiles::download(allowed));
}

support::Result<support::http::Head> get(const support::http::Client& client, std::string_view url,
                                         const support::http::BodySink& body) {
  auto parsed = TRY(support::http::Url::parse(url));
  if (!allowed(parsed)) return support::fail("Nepovolený zdroj souboru");
  return client.get(parsed, body, support::http::error_for_status);
}

support::Result<std::string> read_small(const support::http::Client& client, std::string_view url,
                                        std::size_t limit) {
  std::string collected;
  TRY(get(client, url, support::http::capped_body(collected, limit, "Příliš velká metadata")));
  return collected;
}

support::Result<support::Json> json(const support::http::Client& client, std::string_view url) {
  auto bytes = TRY(read_small(client, url, json_limit));
  // A vendor document is read as one JSON document: a repeated member keeps its last value.
  return support::parse_json(bytes, {.reject_duplicate_keys = false});
}

// The span points into `value`, which must outlive it unchanged. An empty array succeeds with an
// empty span.
support::Result<std::span<const support::Json>> list(const support::Json& value, std::string_view name) {
  if (value.is_object()) {
    auto it = value.find(name);
    if (it != value.end() && it->is_array()) return std::span<const support::Json>(it->get_ref<const support::Json::array_t&>());
  }
  return support::fail("Chybí seznam: " + std::string(name));
}

support::Result<std::string> text(const support::Json& value, std::string_view name) {
  if (value.is_object()) {
    auto it = value.find(name);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return support::fail("Chybí metadata: " + std::string(name));
}

// Follows `names` one level at a time: {"a", "b"} yields value["a"]["b"], or nullptr once a level
// is absent or not an object. The pointer refers into `value`; a member holding JSON null is still
// found.
const support::Json* member(const support::Json& value, std::initializer_list<std::string_view> names) {
  const support::Json* at = &value;
  for (auto name : names) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(std::string(name));
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

std::optional<std::uint64_t> unsigned_member(const support::Json& value,
                                            std::initializer_list<std::string_view> names) {
  const support::Json* at = member(value, names);
  if (at == nullptr) return std::nullopt;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  // Non-negative integers may also be stored as signed: a signed 5 gives 5, while -1 and 5.0 give
  // none.
  if (at->is_number_integer() && at->get<std::int64_t>() >= 0) return at->get<std::uint64_t>();
  return std::nullopt;
}

namespace testing {
std::optional<std::string> set_core_api_origin(std::optional<std::string> origin) {
  return origin_override().set(std::move(origin));
}
}  // namespace testing

}  // namespace installer
