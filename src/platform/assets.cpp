/*
 * Serves embedded page files from memory: asset_path_for turns an escaped request path into a
 * table key, AssetStore finds the entry by binary search and decompress unpacks it, while
 * mime_type names the content type from the extension. The table must be sorted by path in byte
 * order, or lookups miss entries. Each read decompresses afresh; nothing is cached.
 */
#include "platform/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform {
namespace {
// A URL path part with each valid %XX escape turned into its byte; a "%" that starts no valid escape stays
// as written and sets `broken`.
std::string percent_decode(std::string_view text, bool& broken) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  broken = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = -1, low = -1;
    // Both digits must lie inside the text: "%4" at the end is no escape. For "%2F" the digits are
    // 2 and 15, which gives 2 * 16 + 15 = 47, the byte of "/".
    if (text[i] == '%' && i + 2 < text.size()) {
      high = hex(text[i + 1]);
      low = hex(text[i + 2]);
    }
    if (high < 0 || low < 0) {
      broken = broken || text[i] == '%';
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}
}  // namespace

const AssetEntry* AssetStore::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  // lower_bound gives the first path not below the key, which may be a different one, so equality
  // is checked too.
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

support::Result<std::string> AssetStore::read(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (!entry) return support::fail("not found");
  return decompress(*entry);
}

support::Result<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Passed in as the room in the buffer, changed by the decoder to the number of bytes written.
  std::size_t size = out.size();
  auto* target = reinterpret_cast<uint8_t*>(out.data());
  // Output longer than the recorded size fails for want of room, shorter output fails the size check.
  if (BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.size) {
    return support::fail("embedded file " + std::string(entry.path) + " is damaged");
  }
  return out;
}

std::optional<std::string> asset_path_for(std::string_view request_path) {
  if (request_path == "/") return "/index.html";
  bool broken = false;
  std::string path = percent_decode(request_path, broken);
  // An escaped slash shows up as a changed count: "/a%2Fb" has one slash as written and two when
  // decoded.
  if (broken || path.find('\0') != std::string::npos ||
      std::count(path.begin(), path.end(), '/') != std::count(request_path.begin(), request_path.end(), '/')) {
    return std::nullopt;
  }
  return path;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> table{{
      {"html", "text/html"},       {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},           {"json", "application/json"},
      {"map", "application/json"}, {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},          {"webp", "image/webp"},
      {"svg", "image/svg+xml"},    {"ico", "image/x-icon"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"txt", "text/plain"},         {"wasm", "application/wasm"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot + 1));
  // The unsigned char parameter matters, since tolower is undefined for negative values other than
  // EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [key, type] : table) {
    if (key == ext) return type;
  }
  return "application/octet-stream";
}
}  // namespace platform
