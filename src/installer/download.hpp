#pragma once
// Verified downloads: a file is fetched only when the one in place does not match, streamed through a size cap
// and a digest into a temporary sibling, and renamed into place only after both match.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/files.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {

// Largest file a download or a digest computation accepts (1 GiB).
inline constexpr std::uint64_t max_file_size = 1073741824;
// Bytes per read, for downloads and for digests.
inline constexpr std::size_t read_size = 65536;

// Fetches `url` to `relative` below `base` unless the file there already has `digest` (40 hex digits: SHA-1,
// 64: SHA-256, either case) and `size`. Returns the target path.
support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, std::string_view url,
                                                std::string_view digest, std::optional<std::uint64_t> size);

// True when `path` is a regular file (links are not followed) with `digest` and, if given, `size`.
bool verified(const std::filesystem::path& path, std::string_view digest, std::optional<std::uint64_t> size);

struct FileDigest {
  std::string hex;      // lower case
  std::uint64_t bytes;  // bytes read
};

// Digest of an open file (taken over and closed); `digest` only selects the algorithm by its length.
support::Result<FileDigest> digest_reader(support::Fd file, std::string_view digest);

// Downloads the file a vendor download object describes ({"url", "sha1", "size"}).
support::Result<std::filesystem::path> artifact(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, const support::Json& object);

}  // namespace installer
