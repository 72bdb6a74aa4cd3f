#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "support/result.hpp"

// The launch manifest a catalog server's launch answer carries, signed by the catalog.
namespace installer::brivel {
struct ServerManifest {
  std::string slug;
  std::string host;
  std::uint16_t port = 0;
  std::string kind;  // "vanilla" or "modded"
  std::string minecraft_version;
  std::optional<std::string> loader;
  std::optional<std::string> loader_version;
  std::string version;  // becomes the pack version of the instance
  std::vector<ModEntry> files;
  std::uint64_t expires_at = 0;  // milliseconds since the Unix epoch
  bool operator==(const ServerManifest&) const = default;
};

// One JSON object, or an array of the ten values in record order. Members the record does not name are ignored;
// a repeated member, a missing required one, a value of the wrong type (a port outside 0 to 65535 included) fail
// with the JSON reader's text; `files` entries are read by the mod pack entry reader.
support::Result<ServerManifest> parse_server_manifest(std::string_view text);
}  // namespace installer::brivel
