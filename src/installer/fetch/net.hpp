#pragma once
// Core API addresses, the download client and the allowlisted fetch helpers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {

// Used when the compiled-in Core API origin is empty after trimming.
inline constexpr std::string_view fallback_core_origin = "http://127.0.0.1:3000";

// The only hosts the download client fetches from (compared whole, after lower-casing the URL's host).
inline constexpr std::array<std::string_view, 14> allowlisted_hosts = {
    // the game vendor: launcher downloads, launcher metadata, version and Java runtime metadata, file data,
    // libraries, assets
    "launcher.mojang.com",
    "launchermeta.mojang.com",
    "piston-meta.mojang.com",
    "piston-data.mojang.com",
    "libraries.minecraft.net",
    "resources.download.minecraft.net",
    // Fabric: metadata and Maven repository
    "meta.fabricmc.net",
    "maven.fabricmc.net",
    // the public central Maven repository under both its names
    "repo1.maven.org",
    "repo.maven.apache.org",
    // the Java distribution's release API
    "api.adoptium.net",
    // the code-hosting site, its release-asset host and its object host
    "github.com",
    "release-assets.githubusercontent.com",
    "objects.githubusercontent.com",
};

// The mod repository's file host (mod pack rules; not part of the allowlist).
inline constexpr std::string_view mod_file_host = "cdn.modrinth.com";

// Byte limit of installer::json.
inline constexpr std::size_t json_limit = 33554432;

// The full URL of a Core API endpoint ("/api/v1/game/release"). The origin is checked on every call; an endpoint
// that does not begin with exactly one "/" or holds "\" or a control character is refused, so no endpoint can
// move a request to another origin.
support::Result<std::string> core_url(std::string_view endpoint);

// The Core API record at `endpoint`, read as one JSON document (a repeated member keeps its last value). An
// endpoint core_url refuses answers its text; no answer, a status 400–599 or a body that is no JSON answers
// `failure`.
support::Result<support::Json> core_record(const support::http::Client& client, std::string_view endpoint,
                                           std::string_view failure);

// True for an https URL on port 443 without credentials whose host is one of allowlisted_hosts.
bool allowed(const support::http::Url& url);

// The download client (support::http::profiles::download with `allowed` guarding every redirect hop).
support::Result<support::http::Client> client();

// Allowlisted GET: refuses URLs outside the allowlist ("Nepovolený zdroj souboru") and statuses 400–599 (before
// any body piece), then streams the body into `body`. Returns the final head.
support::Result<support::http::Head> get(const support::http::Client& client, std::string_view url,
                                         const support::http::BodySink& body);
// The whole body, at most `limit` bytes ("Příliš velká metadata" past it; reading stops one byte past).
support::Result<std::string> read_small(const support::http::Client& client, std::string_view url,
                                        std::size_t limit);
// read_small with json_limit, read as one JSON document (a repeated member keeps its last value).
support::Result<support::Json> json(const support::http::Client& client, std::string_view url);

// The array member `name` of an object ("Chybí seznam: {name}" otherwise). Valid while `value` lives.
support::Result<std::span<const support::Json>> list(const support::Json& value, std::string_view name);
// The string member `name` of an object ("Chybí metadata: {name}" otherwise).
support::Result<std::string> text(const support::Json& value, std::string_view name);
// A member reached through nested objects, or nullptr.
const support::Json* member(const support::Json& value, std::initializer_list<std::string_view> names);
// member() when it is a non-negative integer.
std::optional<std::uint64_t> unsigned_member(const support::Json& value, std::initializer_list<std::string_view> names);

namespace testing {
// Replaces the compiled-in Core API origin (tests point it at a loopback server); nullopt restores it. Answers the
// replaced override. Only test code calls this; the shipped program has no environment variable, file or flag for it.
std::optional<std::string> set_core_api_origin(std::optional<std::string> origin);
}  // namespace testing

}  // namespace installer
