#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "installer/brivel/manifest.hpp"
#include "support/http.hpp"
#include "support/result.hpp"

// The launch answer of a catalog server: the community server's address, or a partner's launch manifest that the
// catalog has signed.
namespace installer::brivel {
// The community server answers with its address only.
inline constexpr std::string_view community_slug = "kormeda";
// Largest launch answer body read.
inline constexpr std::size_t answer_limit = 524'288;
// How far ahead of the hub's clock a partner manifest may expire.
inline constexpr std::uint64_t manifest_lifetime_ms = 600'000;

struct Official {
  std::string address;  // host:port
  bool operator==(const Official&) const = default;
};
struct Partner {
  ServerManifest manifest;  // signature, time window, version, kind and address checked
  bool operator==(const Partner&) const = default;
};
using SelectedServer = std::variant<Official, Partner>;

// 2 to 63 bytes of lowercase ASCII letters, digits and "-", not starting with "-".
bool valid_slug(std::string_view slug);

// Fetches and checks the launch answer of the server `slug` with the launch client and the hub token as bearer
// token. Writes nothing.
support::Result<SelectedServer> load(const support::http::Client& client, std::string_view hub_token,
                                     std::string_view slug);

// Reads the body of a launch answer fetched for `slug` (the slug rule already applied).
support::Result<SelectedServer> read_answer(std::string_view body, std::string_view slug);

// Checks the Base64 signature as Ed25519 over exactly the bytes of `document`, with the catalog's public key.
support::Status verify_document(std::string_view document, std::string_view signature);

// "host:port" for a host of at most 253 bytes with a dot, of ASCII letters, digits, "." and "-", and a port not 0.
support::Result<std::string> address(std::string_view host, std::uint16_t port);

namespace testing {
// Test seam: replaces the catalog's public key (standard Base64 text); nullopt restores the built-in one. Answers
// the replaced override. Never called by the shipped program.
std::optional<std::string> set_catalog_key(std::optional<std::string> base64);
}  // namespace testing
}  // namespace installer::brivel
