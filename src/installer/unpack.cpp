/*
 * Unpacks a gzip-compressed tar into an existing folder, one entry at a time in archive order.
 * Each header is checked for its path, type, link target and the running size total before
 * anything is created for it; then the parent folder is opened and the entry is made relative to
 * that descriptor. The first failure ends the run, and entries written before it stay on disk.
 * File contents are read from the same archive handle as the headers, so an entry must be handled
 * before the next header is read.
 */
#include "installer/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "support/err.hpp"
#include "support/files.hpp"

namespace installer {
namespace {
namespace fs = std::filesystem;
using support::Status;

// Empty pieces are dropped, so "a//b/" gives "a" and "b".
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!piece.empty()) out.push_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The plain names of an entry path, or nothing when it holds a root or "..".
std::optional<std::vector<std::string>> entry_names(std::string_view path) {
  if (path.starts_with('/')) return std::nullopt;
  std::vector<std::string> names;
  for (auto piece : segments(path)) {
    if (piece == "..") return std::nullopt;
    if (piece != ".") names.emplace_back(piece);
  }
  return names;
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// libarchive's own description; a bare system error becomes the I/O display text.
std::string archive_error(archive* a) {
  if (const char* text = archive_error_string(a)) return text;
  const int code = archive_errno(a);
  return support::err::io(code > 0 ? code : EIO);
}

// Compares whole path components, not characters: "/x/ab" is not inside "/x/a", although the text
// starts the same.
bool inside(const fs::path& resolved, const fs::path& root) {
  auto r = root.begin();
  auto p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == resolved.end() || *p != *r) return false;
  }
  return true;
}

class Unpacker {
 public:
  Unpacker(fs::path root, const UnpackRules& rules) : root_(std::move(root)), rules_(rules) {}

  Status entry(archive* a, archive_entry* e) {
    const char* raw_path = archive_entry_pathname(e);
    if (raw_path == nullptr) return support::fail(support::err::io(EILSEQ));
    auto names = entry_names(raw_path);
    if (!names) return support::fail(rules_.texts.unsafe_path);

    const auto type = archive_entry_filetype(e);
    const bool hard_link = archive_entry_hardlink(e) != nullptr;
    std::string link_target;
    if (hard_link || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      return support::fail(rules_.texts.unsupported_type);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (target == nullptr || *target == '\0') return support::fail(rules_.texts.missing_link_target);
      link_target = target;
      if (!link_target_allowed(raw_path, link_target)) return support::fail(rules_.texts.unsafe_link);
    }

    const la_int64_t size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
    const auto entry_size = static_cast<std::uint64_t>(size < 0 ? 0 : size);
    // Tested before the addition, because an unsigned sum would wrap to a small number and pass
    // the limit below.
    if (total_ > UINT64_MAX - entry_size) return support::fail(rules_.texts.total_overflow);
    total_ += entry_size;
    if (total_ > rules_.max_total) return support::fail(rules_.texts.too_large);

    if (names->empty()) return {};  // the extraction folder itself ("./")
    auto parent = parent_folder(*names);
    if (!parent) return std::unexpected(parent.error());
    const std::string& name = names->back();
    if (type == AE_IFDIR) return make_folder(parent->get(), name);
    // An earlier entry or file of the same name has to go first, since symlinkat and the O_EXCL
    // open both fail on an existing name.
    if (auto cleared = clear(parent->get(), name); !cleared) return cleared;
    if (type == AE_IFLNK) {
      if (symlinkat(link_target.c_str(), parent->get(), name.c_str()) != 0) return support::fail(support::err::last_io());
      return {};
    }
    // The mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky.
    return write_file(a, parent->get(), name, archive_entry_perm(e) & 0777);
  }

 private:
  fs::path root_;
  const UnpackRules& rules_;
  std::uint64_t total_ = 0;

  // Opens (creating what is missing) the folder that holds the entry; every existing step must resolve inside
  // the extraction folder, so nothing is ever created through a link that leads out of it.
  support::Result<support::Fd> parent_folder(const std::vector<std::string>& names) {
    std::error_code ec;
    // The root is resolved too, because the steps below are compared in resolved form; a link in
    // the root's own path would otherwise make every step look outside. A missing root fails here.
    const fs::path real_root = fs::canonical(root_, ec);
    if (ec) return support::fail(support::err::io(ec));
    fs::path at = root_;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      at /= names[i];
      struct stat st {};
      // With lstat a dangling link counts as existing and then fails to resolve, instead of being
      // taken for a missing folder. A folder made here is a real one, so the loop goes on without
      // resolving it.
      if (lstat(at.c_str(), &st) != 0) {
        if (errno != ENOENT) return support::fail(support::err::last_io());
        if (mkdir(at.c_str(), 0777) != 0) return support::fail(support::err::last_io());
        continue;
      }
      const fs::path resolved = fs::canonical(at, ec);
      if (ec || !inside(resolved, real_root)) return support::fail(rules_.texts.escapes_folder);
    }
    const fs::path resolved = fs::canonical(at, ec);
    if (ec || !inside(resolved, real_root)) return support::fail(rules_.texts.escapes_folder);
    // The resolved path is opened, and the later calls work relative to this descriptor instead of
    // walking the path again.
    return support::open_file(resolved, O_RDONLY | O_DIRECTORY);
  }

  // Removes whatever stands at the destination (a link is removed, never followed); a folder stays.
  static Status clear(int parent, const std::string& name) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return support::fail(support::err::last_io());
    }
    if (unlinkat(parent, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
      return support::fail(support::err::last_io());
    return {};
  }

  static Status make_folder(int parent, const std::string& name) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // A repeated folder entry is accepted and keeps its contents. A link to a folder is not a
      // folder here, so it is removed and replaced by a real one.
      if (S_ISDIR(st.st_mode)) return {};
      if (unlinkat(parent, name.c_str(), 0) != 0) return support::fail(support::err::last_io());
    }
    if (mkdirat(parent, name.c_str(), 0777) != 0) return support::fail(support::err::last_io());
    return {};
  }

  static Status write_file(archive* a, int parent, const std::string& name, mode_t mode) {
    // Created with 0600 so that the contents can be written whatever mode the archive asks for;
    // the final mode is set at the end.
    const int fd = openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return support::fail(support::err::last_io());
    support::Fd file(fd);
    const void* block = nullptr;
    size_t length = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
      const int r = archive_read_data_block(a, &block, &length, &offset);
      if (r == ARCHIVE_EOF) break;
      // Results below ARCHIVE_WARN are real failures; a mere warning still delivers its block.
      if (r < ARCHIVE_WARN) return support::fail(archive_error(a));
      // Sparse entries leave holes between blocks.
      if (offset != written && lseek(fd, offset, SEEK_SET) < 0) return support::fail(support::err::last_io());
      if (auto w = support::write_all(fd, {static_cast<const char*>(block), length}); !w) return w;
      written = offset + static_cast<la_int64_t>(length);
    }
    // An empty block at a later offset moves the end on without writing a byte, so the length is
    // set here to keep a hole at the end of the file.
    if (ftruncate(fd, written) != 0) return support::fail(support::err::last_io());
    // Done last and with fchmod, because the mode given to openat is narrowed by the umask while
    // this one is not.
    if (fchmod(fd, mode) != 0) return support::fail(support::err::last_io());
    return {};
  }
};
}  // namespace

// Follows the target by name only, without touching the disk, and counts how deep it stands. For
// the link "jdk/lib/a" the count starts at 2: "../b" goes to 1 and back to 2 and is allowed, while
// the second ".." of "../../b" finds 1 and is refused. A target may thus climb to the first folder
// level but not above it.
bool link_target_allowed(std::string_view link_path, std::string_view target) {
  if (target.starts_with('/')) return false;
  std::size_t depth = 0;
  for (auto piece : segments(link_path)) {
    if (piece != ".") ++depth;
  }
  // A relative target starts from the folder that holds the link, so the link's own name does not
  // count.
  depth = depth == 0 ? 0 : depth - 1;
  for (auto piece : segments(target)) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (depth < 2) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

Status unpack_tar_gz(const fs::path& archive_path, const fs::path& destination, const UnpackRules& rules) {
  auto file = support::open_file(archive_path, O_RDONLY);
  if (!file) return std::unexpected(file.error());
  // Declared after the file so that it is freed first: libarchive reads from this descriptor but
  // does not close it.
  ArchivePtr reader(archive_read_new());
  if (!reader) return support::fail(support::err::io(ENOMEM));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), file->get(), 65536) != ARCHIVE_OK)
    return support::fail(archive_error(reader.get()));
  Unpacker unpacker(destination, rules);
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return support::fail(archive_error(reader.get()));
    if (auto done = unpacker.entry(reader.get(), entry); !done) return done;
  }
}
}  // namespace installer
