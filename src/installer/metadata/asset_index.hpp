#pragma once
// The objects of a game asset index read straight from its text, for the launch check that hashes them all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

struct AssetEntry {
  std::string hash;
  std::uint64_t size = 0;

  bool operator==(const AssetEntry&) const = default;
};

// The entries of an index of the usual plain shape, in ascending key order: one top-level object whose "objects"
// maps names in strictly ascending byte order to objects of exactly a 40-digit hexadecimal "hash" and an
// unsigned integer "size", other top-level members being scalars. Any other text (a repeated or unordered name,
// another member, a malformed value, a syntax error) gives nothing, so that the caller reads it as a document and
// reports what it finds there; the plain shape is read without building one.
std::optional<std::vector<AssetEntry>> plain_asset_entries(std::string_view index_text);

}  // namespace installer
