#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

// Mod pack manifests: the record, its strict reader and writer, and the rule set of the two game lines.
namespace installer {
// One mod file of a pack.
struct ModEntry {
  std::string filename;
  std::string url;  // a Core API path beginning with "/", or an absolute URL
  std::optional<std::string> sha512;
  std::optional<std::string> sha256;
  std::uint64_t size = 0;
  bool operator==(const ModEntry&) const = default;
};

// A mod pack manifest; the same record is the receipt of an installed pack.
struct ModManifest {
  std::string version;
  std::string minecraft_version;
  std::string fabric_version;
  bool test_only = false;
  std::vector<ModEntry> files;
  bool operator==(const ModManifest&) const = default;
};

inline constexpr std::string_view test_pack_version = "test-1.21.1-fabric-0.16.14-pack1";

// Strict readers: every key required but the two digests (missing or null: absent); unknown keys, repeated
// keys and values of the wrong type are refused with the JSON reader's text, which names the place.
support::Result<ModManifest> parse_mod_manifest(std::string_view text);
// One file entry of a parsed document; a misfit's place is relative to the entry.
support::JsonFit<ModEntry> mod_entry_from_json(const support::Json& value);

// Writer: two-space pretty JSON, keys in declared order, both digest keys always present (null when absent).
support::OrderedJson mod_manifest_json(const ModManifest& manifest);
std::string write_mod_manifest(const ModManifest& manifest);

// The rule set of the community's packs (test release line and Ostrale line); no side effects.
support::Status validate_mod_manifest(const ModManifest& manifest);
// An acceptable file URL of the mod repository: https://{file host}/data/{id}/versions/{id}/{file name}.
bool ostrale_modrinth_url(std::string_view url);
// 5 to 160 bytes of ASCII letters, digits, "+-._", starting with a letter or digit, ending in ".jar".
bool mod_filename(std::string_view name);
// ASCII letters lowered, every other byte kept (the uniqueness rule of file names).
std::string ascii_lower(std::string_view text);
// Exactly `length` characters, each 0-9, a-f or A-F.
bool hex_digest(const std::optional<std::string>& digest, std::size_t length);

// Fetches a manifest from a Core API path with the manifest client, then reads and validates it.
support::Result<ModManifest> fetch_manifest(std::string_view path);
}  // namespace installer
