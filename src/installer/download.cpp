/*
 * Brings a file to its target path and proves its content on the way. download first asks verified
 * whether the existing file will do; otherwise it streams the body into a PartFile, hashing as it
 * writes, and commits only after digest and size agree. verified relies on digest_reader for the
 * hashing, and artifact merely unpacks a JSON object before calling download.
 */
#include "installer/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "installer/net.hpp"
#include "installer/paths.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "support/err.hpp"
#include "support/text.hpp"

namespace installer {
namespace {

bool valid_digest(std::string_view digest) {
  return support::hex_digits(digest, 40) || support::hex_digits(digest, 64);
}

// Relies on valid_digest having run first: any length other than 40 is taken as SHA-256.
support::DigestKind digest_kind(std::string_view digest) {
  return digest.size() == 40 ? support::DigestKind::sha1 : support::DigestKind::sha256;
}

bool same_digest(std::string_view a, std::string_view b) { return support::ascii_iequals(a, b); }

// The temporary sibling of one download; removed unless it was renamed into place.
class PartFile {
 public:
  PartFile(std::filesystem::path path, support::Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  ~PartFile() {
    // Closes the descriptor before the name is removed; the member's own destructor would run only
    // after the unlink.
    fd_ = support::Fd();
    if (!kept_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  int fd() const { return fd_.get(); }

  support::Status commit(const std::filesystem::path& target) {
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    if (::fsync(fd_.get()) != 0) return support::fail(support::err::last_io());
    // Source and target share a folder, so the rename stays on one filesystem and replaces an old
    // file in a single step.
    if (::rename(path_.c_str(), target.c_str()) != 0) return support::fail(support::err::last_io());
    kept_ = true;
    return {};
  }

 private:
  std::filesystem::path path_;
  support::Fd fd_;
  bool kept_ = false;
};

support::Result<PartFile> open_part_file(const std::filesystem::path& folder) {
  auto name = support::temporary_name(".kormeda-part-");
  if (!name) return std::unexpected(name.error());
  auto path = folder / *name;
  // O_EXCL makes an existing name an error, so two downloads never write to the same temporary.
  auto fd = support::open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!fd) return std::unexpected(fd.error());
  // PartFile can be neither copied nor moved, so it is constructed directly inside the result.
  return support::Result<PartFile>(std::in_place, std::move(path), std::move(*fd));
}

}  // namespace

support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, std::string_view url,
                                                std::string_view digest, std::optional<std::uint64_t> size) {
  if (!valid_digest(digest) || (size && *size > max_file_size)) return support::fail("Neplatná velikost nebo hash");
  auto target = safe_join(base, relative);
  if (!target) return std::unexpected(target.error());
  // A file that does not match stays untouched until commit replaces it, so a failed download
  // leaves it as it was.
  if (verified(*target, digest, size)) return *target;

  progress_file(std::string(relative));
  auto folder = target->parent_path();
  if (folder.empty()) return support::fail("Chybí adresář");
  if (auto created = support::create_directories(folder); !created) return std::unexpected(created.error());

  auto part = open_part_file(folder);
  if (!part) return std::unexpected(part.error());

  // With no declared size, the general limit of 1 GiB bounds the body.
  const std::uint64_t cap = size.value_or(max_file_size);
  std::uint64_t total = 0;
  support::Digest hasher(digest_kind(digest));
  auto head = get(client, url, [&](std::string_view piece) -> support::Status {
    total += piece.size();
    // Checked before writing: with a cap of 1000, pieces of 600 and 500 bytes fail at 1100, with
    // only the first 600 on disk.
    if (total > cap) return support::fail("Stažený soubor je příliš velký");
    if (auto written = support::write_all(part->fd(), piece); !written) return written;
    hasher.update(piece);
    add_downloaded_bytes(piece.size());
    return {};
  });
  if (!head) return std::unexpected(head.error());

  // The cap catches only bodies that are too long; a short one, say 600 of 1000 bytes, is refused
  // here. Without a declared size the digest alone decides.
  if (!same_digest(hasher.hex(), digest) || (size && total != *size))
    return support::fail("Nesouhlasí integrita souboru " + std::string(relative));
  if (auto committed = part->commit(*target); !committed) return std::unexpected(committed.error());
  return *target;
}

bool verified(const std::filesystem::path& path, std::string_view digest, std::optional<std::uint64_t> size) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_NOFOLLOW repeats the link test at opening, in case the path was replaced by a link after
  // lstat.
  auto file = support::open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!file) return false;
  auto computed = digest_reader(std::move(*file), digest);
  // A read error or an oversized file counts as a mismatch, which makes download fetch it again.
  return computed && same_digest(computed->hex, digest) && (!size || computed->bytes == *size);
}

support::Result<FileDigest> digest_reader(support::Fd file, std::string_view digest) {
  if (!valid_digest(digest)) return support::fail("Neplatný kontrolní součet");
  support::Digest hasher(digest_kind(digest));
  auto buffer = std::make_unique<char[]>(read_size);
  std::uint64_t count = 0;
  while (true) {
    ssize_t n = ::read(file.get(), buffer.get(), read_size);
    if (n < 0) {
      // A read interrupted by a signal has consumed nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      return support::fail(support::err::last_io());
    }
    if (n == 0) break;
    count += static_cast<std::uint64_t>(n);
    if (count > max_file_size) return support::fail("Soubor překročil limit");
    hasher.update(buffer.get(), static_cast<std::size_t>(n));
  }
  return FileDigest{hasher.hex(), count};
}

support::Result<std::filesystem::path> artifact(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, const support::Json& object) {
  auto url = text(object, "url");
  if (!url) return std::unexpected(url.error());
  auto sha1 = text(object, "sha1");
  if (!sha1) return std::unexpected(sha1.error());
  auto size = object.find("size");
  // The size is mandatory here although download accepts none; negative, fractional and quoted
  // numbers are refused too.
  if (size == object.end() || !size->is_number_unsigned()) return support::fail("Chybí velikost");
  return download(client, base, relative, *url, *sha1, size->get<std::uint64_t>());
}

}  // namespace installer
