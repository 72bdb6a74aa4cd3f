/*
 * Fetches a mod pack manifest over HTTP into memory and hands it out only after it has been parsed
 * and has passed validate_mod_manifest. The steps run in a fixed order, and the first one to fail
 * ends the call with its own error, so a caller gets a checked manifest or a message.
 */
#include <string>

#include "installer/fetch/net.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "support/http.hpp"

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
  auto client = support::http::make_client(support::http::profiles::manifest());
  if (!client) return support::fail(client.error());
  auto url = core_url(path);
  if (!url) return support::fail(url.error());
  support::http::Request request;
  request.url = *url;
  std::string body;
  // Decides on the head alone. A status outside 200 to 299 is an error, so a 304 fails as "HTTP
  // 304 Not Modified" and the parser does not see an empty body.
  auto answer_ok = [](const support::http::Head& head) -> support::Status {
    if (head.status < 200 || head.status > 299)
      return support::fail("Core API neposkytlo herní modpack (HTTP " + status_text(head.status) + ").");
    return {};
  };
  auto head = client->send(request, support::http::capped_body(body, manifest_limit, "Příliš velký manifest modů"),
                           answer_ok);
  if (!head) return support::fail(head.error());
  auto manifest = parse_mod_manifest(body);
  if (!manifest) return support::fail(manifest.error());
  if (auto valid = validate_mod_manifest(*manifest); !valid) return support::fail(valid.error());
  return manifest;
}
}  // namespace installer
