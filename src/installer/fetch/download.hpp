#pragma once
// Verified downloads: a file is fetched only when the one in place does not match, streamed through a size cap
// and a digest into a temporary sibling, and renamed into place only after both match.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {

// Largest file a download or a digest computation accepts (1 GiB).
inline constexpr std::uint64_t max_file_size = 1073741824;
// Bytes per read, for downloads and for digests.
inline constexpr std::size_t read_size = 65536;

// One file an installer fetches or verifies: where it goes below a files base, where it comes from, and what it
// must be.
struct Artifact {
  std::string path{};                 // relative '/'-path below the files base
  std::string url{};                  // absolute URL; empty when the caller only verifies
  std::string digest{};              // 40 hexadecimal digits: SHA-1, 64: SHA-256, either case
  std::optional<std::uint64_t> size{};  // none: at most max_file_size

  // Messages of a download object that lacks a member; each caller keeps its own wording for the size.
  struct Texts {
    bool needs_url = true;
    std::string_view missing_size;
  };
  // The artifact a vendor download object describes ({"url", "sha1", "size"}, read in this order; "url" only
  // when `texts` needs it). "size" must be a non-negative integer.
  static support::Result<Artifact> from_download(std::string path, const support::Json& object, Texts texts);
};

// The objects of an asset index ("objects": name → {"hash", "size"}), in the index's order, as far as they are
// well formed: assets/objects/{hh}/{hash} from the game's asset server.
struct AssetObjects {
  std::vector<Artifact> objects;
  std::optional<std::string> fault;  // the message of the first malformed object, where the list stops

  struct Texts {
    std::string_view missing_hash;  // "hash" missing or not a string
    std::string_view bad_hash;      // not 40 hexadecimal digits
    std::string_view missing_size;  // "size" missing or not a non-negative integer
  };
};
AssetObjects asset_objects(const support::Json& objects, AssetObjects::Texts texts);

// The streaming stage of every verified download: each body piece passes the size cap, is written to the open
// file and fed to the digest; the caller then checks the digest and size, flushes the file and puts it in place.
class VerifiedStream {
 public:
  // A piece that would take the total past `cap` ends the stream: `cut` writes it up to the cap first,
  // `refuse` writes none of it and fails with `over_cap`.
  enum class PastCap { refuse, cut };

  VerifiedStream(support::Fd file, support::DigestKind kind, std::uint64_t cap, PastCap past_cap,
                 std::string over_cap = {});

  support::Status take(std::string_view piece);
  // True once a `cut` stream has reached its cap.
  bool capped() const { return capped_; }
  std::uint64_t bytes() const { return bytes_; }
  // The digest is compared without regard to case; a size, when given, must equal the bytes taken.
  // Call once, at the end of the body.
  bool matches(std::string_view digest, std::optional<std::uint64_t> size);
  // Flushes the file to the disk (a full sync).
  support::Status sync() const;
  // Hands the open file over, for a caller that syncs it later.
  support::Fd release_file() { return std::move(file_); }
  int fd() const { return file_.get(); }

 private:
  support::Fd file_;
  support::Digest hasher_;
  std::uint64_t cap_;
  PastCap past_cap_;
  std::string over_cap_;
  std::uint64_t bytes_ = 0;
  bool capped_ = false;
};

// The digest kind an expected digest names by its length: 40 SHA-1, 64 SHA-256, 128 SHA-512.
support::DigestKind digest_kind(std::string_view digest);

// Fetches `url` to `relative` below `base` unless the file there already has `digest` (40 hex digits: SHA-1,
// 64: SHA-256, either case) and `size`. Returns the target path. The caller holds the runtime lock: a fetch first
// removes the download temporaries that another process left in the target's folder.
support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, std::string_view url,
                                                std::string_view digest, std::optional<std::uint64_t> size);

// download() of an artifact.
support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                const Artifact& artifact);

// Downloads made one after another, as download() makes them, for a long list of files: while the next files
// stream, a few threads of the sequence's own sync the ones before them, and each synced file is renamed into place
// by the fetching thread, in the order the files were fetched. A failure of either step is returned by the next
// fetch() or by finish(), and no file fetched after the failed one is put in place, so the outcome is the one of
// calling download() for each file in turn. A target still waiting for its rename is not fetched a second time.
class DownloadSequence {
 public:
  DownloadSequence(const support::http::Client& client, std::filesystem::path base);
  // Puts in place what was fetched, as finish() does.
  ~DownloadSequence();
  DownloadSequence(const DownloadSequence&) = delete;
  DownloadSequence& operator=(const DownloadSequence&) = delete;

  // How many files it syncs at once.
  static constexpr std::size_t sync_threads = 4;

  support::Status fetch(const Artifact& artifact);
  // Waits until every fetched file is in place; the first failure of the sequence, if any.
  support::Status finish();

 private:
  struct Settling;
  std::unique_ptr<Settling> settling_;
  const support::http::Client& client_;
  std::filesystem::path base_;
};

// True when `path` is a regular file (links are not followed) with `digest` and, if given, `size`.
bool verified(const std::filesystem::path& path, std::string_view digest, std::optional<std::uint64_t> size);
// The same check of a file that the caller has opened already (and found to be a regular file); takes it over.
bool verified(support::Fd file, std::string_view digest, std::optional<std::uint64_t> size);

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
