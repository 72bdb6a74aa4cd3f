/*
 * Fetches a mod manifest in one pass: the path becomes a Core API URL, the body is collected under
 * a size cap, and the text is returned as a manifest only once it has parsed and passed the pack
 * rules.
 */
#include <string>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "support/http.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
constexpr std::size_t manifest_limit = 262'144;

// "404 Not Found"; a status without a standard reason phrase reads "599 <unknown status code>".
std::string status_text(long status) {
  std::string_view reason = support::http::reason_phrase(status);
  return std::to_string(status) + " " + std::string(reason.empty() ? "<unknown status code>" : reason);
}
}  // namespace

support::Result<ModManifest> fetch_manifest(std::string_view path) {
  auto client = TRY(support::http::make_client(support::http::profiles::manifest()));
  auto url = TRY(core_url(path));
  support::http::Request request;
  request.url = url;
  std::string body;
  auto answer_ok = [](const support::http::Head& head) -> support::Status {
    if (head.status < 200 || head.status > 299)
      return support::fail("Core API neposkytlo herní modpack (HTTP " + status_text(head.status) + ").");
    return {};
  };
  TRY(client.send(request, support::http::capped_body(body, manifest_limit, "Příliš velký manifest modů"),
                           answer_ok));
  // Parsing judges only the shape of the JSON. The rules on versions, URLs, digests and sizes come
  // with the second call, so a caller does not get a manifest that merely parses.
  auto manifest = TRY(parse_mod_manifest(body));
  TRY(validate_mod_manifest(manifest));
  return manifest;
}
}  // namespace installer
