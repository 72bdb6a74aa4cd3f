#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace platform {
// One embedded page file: its URL path ("/index.html"), its Brotli-compressed bytes and its original size.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> brotli;
  std::size_t size;
};

// The read-only table of embedded page files, fixed at build time and sorted by URL path.
class AssetStore {
 public:
  explicit AssetStore(std::span<const AssetEntry> entries) : entries_(entries) {}
  std::span<const AssetEntry> entries() const { return entries_; }
  // The entry of an exact URL path, or nullptr.
  const AssetEntry* find(std::string_view path) const;
  // The decompressed bytes of a URL path; "not found" for a path the store does not hold.
  support::Result<std::string> read(std::string_view path) const;

 private:
  std::span<const AssetEntry> entries_;
};

// Decompresses one entry to exactly its recorded size.
support::Result<std::string> decompress(const AssetEntry& entry);

// The URL path a request path (escaped, as in the address) asks for: "/" names "/index.html". Nothing when it
// holds a broken escape or an escaped NUL or "/": no embedded file has such a name.
std::optional<std::string> asset_path_for(std::string_view request_path);

// The content type served for a URL path, by its extension (application/octet-stream when unknown).
std::string_view mime_type(std::string_view path);
}  // namespace platform
