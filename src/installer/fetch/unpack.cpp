#include "installer/fetch/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
namespace fs = std::filesystem;
using support::Status;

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

bool inside(const fs::path& resolved, const fs::path& root) {
  auto r = root.begin();
  auto p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == resolved.end() || *p != *r) return false;
  }
  return true;
}

// What an entry's own tar header declares. libarchive maps contiguous files, sparse files and unknown types to
// regular files and reports no size for links and folders, so the unpack follows the tar framing of the
// decompressed stream itself, as libarchive pulls it, and decides on these.
struct DeclaredEntry {
  char type = 0;
  std::uint64_t size = 0;
  bool sparse = false;
  std::uint64_t offset = 0;  // where the entry's first header (extended ones included) begins in the tar stream
  bool known = true;         // false: the framing past an unsupported entry is not followed
};

class TarFraming {
 public:
  void feed(std::string_view bytes) {
    while (!bytes.empty() && !lost_) {
      if (skip_ > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, bytes.size()));
        if (collecting_) extension_.append(bytes.substr(0, n));
        skip_ -= n, position_ += n, bytes.remove_prefix(n);
        if (skip_ == 0 && collecting_) finish_extension();
        continue;
      }
      const std::size_t n = std::min(block_size - block_.size(), bytes.size());
      block_.append(bytes.substr(0, n));
      position_ += n, bytes.remove_prefix(n);
      if (block_.size() == block_size) header_block();
    }
  }

  // The next entry's declaration, in archive order; an entry the framing could not follow is unknown.
  DeclaredEntry next() {
    if (ready_.empty()) return DeclaredEntry{.known = false};
    DeclaredEntry entry = ready_.front();
    ready_.pop_front();
    return entry;
  }

 private:
  static constexpr std::size_t block_size = 512;

  static std::uint64_t padded(std::uint64_t size) { return (size + block_size - 1) / block_size * block_size; }

  // The header's size field: octal digits after optional blanks, or the base-256 form.
  static std::optional<std::uint64_t> size_field(std::string_view field) {
    const auto first = static_cast<unsigned char>(field[0]);
    std::uint64_t value = 0;
    if (first & 0x80) {
      if (first != 0x80) return std::nullopt;  // negative or out of range
      for (std::size_t i = 1; i < field.size(); ++i) {
        if (value >> 56) return std::nullopt;
        value = value << 8 | static_cast<unsigned char>(field[i]);
      }
      return value;
    }
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
      if (value >> 60) return std::nullopt;
      value = value << 3 | static_cast<std::uint64_t>(field[i] - '0');
    }
    return value;
  }

  void header_block() {
    const std::string block = std::move(block_);
    block_.clear();
    if (block.find_first_not_of('\0') == std::string::npos) return;  // end-of-archive blocks
    if (!chain_started_) chain_start_ = position_ - block_size, chain_started_ = true;
    const char type = block[156];
    auto size = size_field(std::string_view(block).substr(124, 12));
    if (!size) return lose();
    switch (type) {
      case 'x': case 'X': case 'g': case 'L': case 'K':
        // Extended headers: pax records ("x", and "X" of old writers) are read, the others skipped.
        collecting_ = type == 'x' || type == 'X';
        extension_.clear();
        skip_ = padded(*size);
        extension_size_ = *size;
        if (skip_ == 0 && collecting_) finish_extension();
        return;
      default:
        break;
    }
    DeclaredEntry entry{.type = type, .size = pax_size_.value_or(*size), .sparse = pax_sparse_ || type == 'S',
                        .offset = chain_start_};
    pax_size_.reset();
    pax_sparse_ = false;
    chain_started_ = false;
    ready_.push_back(entry);
    if (entry.sparse) return lose();
    if (type == '0' || type == '\0') skip_ = padded(entry.size);
    else if (type != '2' && type != '5') lose();  // refused anyway; its framing is not followed
  }

  // Pax records "<length> <key>=<value>\n": the size overrides the header's, GNU sparse keys mark the entry.
  void finish_extension() {
    collecting_ = false;
    std::string_view records = std::string_view(extension_).substr(0, extension_size_);
    while (!records.empty()) {
      std::uint64_t length = 0;
      std::size_t i = 0;
      for (; i < records.size() && records[i] >= '0' && records[i] <= '9' && length < records.size(); ++i)
        length = length * 10 + static_cast<std::uint64_t>(records[i] - '0');
      if (i == 0 || length <= i || length > records.size()) break;  // libarchive reports the malformed header
      std::string_view record = records.substr(i + 1, static_cast<std::size_t>(length) - i - 1);
      records.remove_prefix(static_cast<std::size_t>(length));
      const auto equals = record.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = record.substr(0, equals);
      std::string_view value = record.substr(equals + 1);
      if (value.ends_with('\n')) value.remove_suffix(1);
      if (key.starts_with("GNU.sparse.")) pax_sparse_ = true;
      if (key == "size") {
        std::uint64_t size = 0;
        bool digits = !value.empty();
        for (char c : value) {
          if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) digits = false;
          if (!digits) break;
          size = size * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!digits) return lose();
        pax_size_ = size;
      }
    }
  }

  void lose() {
    lost_ = true;
  }

  std::string block_;
  std::uint64_t position_ = 0;
  std::uint64_t skip_ = 0;
  bool collecting_ = false;
  std::string extension_;
  std::uint64_t extension_size_ = 0;
  std::optional<std::uint64_t> pax_size_;
  bool pax_sparse_ = false;
  bool chain_started_ = false;
  std::uint64_t chain_start_ = 0;
  bool lost_ = false;
  std::deque<DeclaredEntry> ready_;
};

// The archive file inflated as exactly one gzip stream. Anything else (a plain tar, a second stream, bytes after
// the stream's end, a cut or damaged stream) is a read failure.
class GzipStream {
 public:
  explicit GzipStream(int fd) : fd_(fd), ready_(inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK) {}
  ~GzipStream() {
    if (ready_) inflateEnd(&z_);
  }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Up to `size` inflated bytes into `out`; 0 once the stream has ended with nothing after it.
  support::Result<std::size_t> read(char* out, std::size_t size) {
    if (!ready_) return support::fail(support::err::io(ENOMEM));
    if (ended_ || size == 0) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out == size) {
      if (z_.avail_in == 0) {
        auto got = TRY(fill());
        if (got == 0) return support::fail(not_one_stream());
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ended_ = true;
        TRY(nothing_after());
        break;
      }
      if (r != Z_OK) return support::fail(not_one_stream());
    }
    return size - z_.avail_out;
  }

 private:
  static std::string not_one_stream() { return support::err::io(EBADMSG); }

  support::Result<std::size_t> fill() {
    ssize_t n;
    do {
      n = ::read(fd_, input_.data(), input_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return support::fail(support::err::last_io());
    z_.next_in = reinterpret_cast<Bytef*>(input_.data());
    z_.avail_in = static_cast<uInt>(n);
    return static_cast<std::size_t>(n);
  }

  support::Status nothing_after() {
    if (z_.avail_in > 0) return support::fail(not_one_stream());
    auto got = TRY(fill());
    if (got > 0) return support::fail(not_one_stream());
    return {};
  }

  int fd_;
  z_stream z_{};
  bool ready_;
  bool ended_ = false;
  std::string input_ = std::string(65536, '\0');
};

// The inflated archive handed to the tar reader through the framing, so that both see the same bytes.
struct TarSource {
  GzipStream& inflated;
  TarFraming framing{};
  std::string buffer = std::string(65536, '\0');
  std::optional<std::string> failure{};

  static la_ssize_t read(archive*, void* self, const void** block) {
    auto* source = static_cast<TarSource*>(self);
    auto n = source->inflated.read(source->buffer.data(), source->buffer.size());
    if (!n) {
      source->failure = n.error();
      return -1;
    }
    source->framing.feed(std::string_view(source->buffer.data(), *n));
    *block = source->buffer.data();
    return static_cast<la_ssize_t>(*n);
  }

  // Reads what follows the tar's end (its padding) to the stream's end, so that the whole stream is checked.
  Status drain() {
    for (;;) {
      auto n = TRY(inflated.read(buffer.data(), buffer.size()));
      if (n == 0) return {};
    }
  }
};

class Unpacker {
 public:
  Unpacker(fs::path root, const UnpackRules& rules) : root_(std::move(root)), rules_(rules) {}

  Status entry(archive* a, archive_entry* e, const DeclaredEntry& declared) {
    const char* raw_path = archive_entry_pathname(e);
    if (raw_path == nullptr) return support::fail(support::err::io(EILSEQ));
    auto names = entry_names(raw_path);
    if (!names) return support::fail(rules_.texts.unsafe_path);

    // The type as the archive declares it, and libarchive reading the same entry the same way.
    const auto type = archive_entry_filetype(e);
    const bool file = declared.type == '0' || declared.type == '\0';
    // An old-style file header whose name ends in "/" would be read as a folder.
    if (file && std::string_view(raw_path).ends_with('/')) return support::fail(rules_.texts.unsafe_path);
    const bool agreed = declared.known && !declared.sparse && archive_entry_sparse_count(e) == 0 &&
                        archive_entry_hardlink(e) == nullptr &&
                        declared.offset == static_cast<std::uint64_t>(archive_read_header_position(a)) &&
                        ((file && type == AE_IFREG) || (declared.type == '5' && type == AE_IFDIR) ||
                         (declared.type == '2' && type == AE_IFLNK));
    if (!agreed) return support::fail(rules_.texts.unsupported_type);
    std::string link_target;
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (target == nullptr || *target == '\0') return support::fail(rules_.texts.missing_link_target);
      link_target = target;
      if (!link_target_allowed(raw_path, link_target)) return support::fail(rules_.texts.unsafe_link);
    }

    // The size the header records, for links and folders too.
    if (total_ > UINT64_MAX - declared.size) return support::fail(rules_.texts.total_overflow);
    total_ += declared.size;
    if (total_ > rules_.max_total) return support::fail(rules_.texts.too_large);

    if (names->empty()) return {};  // the extraction folder itself ("./")
    auto parent = TRY(parent_folder(*names));
    const std::string& name = names->back();
    const int folder = parent.fd.get();
    if (type == AE_IFDIR) return make_folder(folder, name);
    TRY(clear(folder, name));
    if (type == AE_IFLNK) {
      if (!lands_inside(parent.real, link_target)) return support::fail(rules_.texts.unsafe_link);
      if (symlinkat(link_target.c_str(), folder, name.c_str()) != 0) return support::fail(support::err::last_io());
      return {};
    }
    return write_file(a, folder, name, archive_entry_perm(e) & 0777);
  }

  // Entries unpacked later can change where an earlier link leads (a link standing where its target passes):
  // every link of the finished tree must still land inside the extraction folder.
  Status links_stay_inside() const {
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(root_, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec) || ec) continue;
      std::error_code read_error;
      const fs::path target = fs::read_symlink(it->path(), read_error);
      if (read_error) return support::fail(support::err::io(read_error));
      if (!lands_inside(fs::canonical(it->path().parent_path(), read_error), target) || read_error)
        return support::fail(rules_.texts.unsafe_link);
    }
    if (ec) return support::fail(support::err::io(ec));
    return {};
  }

 private:
  fs::path root_;
  const UnpackRules& rules_;
  std::uint64_t total_ = 0;
  std::uint64_t written_ = 0;

  // Where a link in `folder` (a resolved path) to `target` really leads, links on disk followed: it must stay
  // inside the extraction folder. A target that cannot be resolved (a loop) does not.
  bool lands_inside(const fs::path& folder, const fs::path& target) const {
    std::error_code ec;
    const fs::path real_root = fs::canonical(root_, ec);
    if (ec || folder.empty()) return false;
    const fs::path landing = fs::weakly_canonical(folder / target, ec);
    return !ec && inside(landing.lexically_normal(), real_root);
  }

  // Opens (creating what is missing) the folder that holds the entry; every existing step must resolve inside
  // the extraction folder, so nothing is ever created through a link that leads out of it.
  struct Folder {
    support::Fd fd;
    fs::path real;  // links resolved
  };
  support::Result<Folder> parent_folder(const std::vector<std::string>& names) {
    std::error_code ec;
    const fs::path real_root = fs::canonical(root_, ec);
    if (ec) return support::fail(support::err::io(ec));
    fs::path at = root_;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      at /= names[i];
      struct stat st {};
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
    auto fd = TRY(support::open_file(resolved, O_RDONLY | O_DIRECTORY));
    return Folder{std::move(fd), resolved};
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
      if (S_ISDIR(st.st_mode)) return {};
      if (unlinkat(parent, name.c_str(), 0) != 0) return support::fail(support::err::last_io());
    }
    if (mkdirat(parent, name.c_str(), 0777) != 0) return support::fail(support::err::last_io());
    return {};
  }

  Status write_file(archive* a, int parent, const std::string& name, mode_t mode) {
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
      if (r < ARCHIVE_WARN) return support::fail(archive_error(a));
      // Data arrives in one run (sparse entries are refused); the bytes written count against the limit too.
      if (offset != written) return support::fail(rules_.texts.unsupported_type);
      if (length > rules_.max_total - written_) return support::fail(rules_.texts.too_large);
      if (auto w = support::write_all(fd, {static_cast<const char*>(block), length}); !w) return w;
      written_ += length;
      written = offset + static_cast<la_int64_t>(length);
    }
    if (ftruncate(fd, written) != 0) return support::fail(support::err::last_io());
    if (fchmod(fd, mode) != 0) return support::fail(support::err::last_io());
    return {};
  }
};
}  // namespace

bool link_target_allowed(std::string_view link_path, std::string_view target) {
  if (target.starts_with('/')) return false;
  std::size_t depth = 0;
  for (auto piece : segments(link_path)) {
    if (piece != ".") ++depth;
  }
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
  auto file = TRY(support::open_file(archive_path, O_RDONLY));
  ArchivePtr reader(archive_read_new());
  if (!reader) return support::fail(support::err::io(ENOMEM));
  GzipStream inflated(file.get());
  TarSource source{.inflated = inflated};
  archive_read_support_format_tar(reader.get());
  if (archive_read_open(reader.get(), &source, nullptr, &TarSource::read, nullptr) != ARCHIVE_OK)
    return support::fail(source.failure.value_or(archive_error(reader.get())));
  Unpacker unpacker(destination, rules);
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) {
      TRY(source.drain());
      return unpacker.links_stay_inside();
    }
    if (r < ARCHIVE_WARN) return support::fail(source.failure.value_or(archive_error(reader.get())));
    if (auto done = unpacker.entry(reader.get(), entry, source.framing.next()); !done) {
      if (source.failure) return support::fail(*source.failure);
      return done;
    }
  }
}
}  // namespace installer
