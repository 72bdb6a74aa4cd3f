/*
 * Wraps POSIX file calls so that failures come back as results with the system's error text, and
 * builds larger operations from them: whole-file reads, replacement through a temporary and a
 * rename, folder swaps, clean-up of left-over temporaries and the checked joining of names.
 * Temporary names carry the maker's process id and creation time, and the clean-up parses the same
 * two numbers to decide whether anyone can still be using the entry. No state is kept between
 * calls.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "support/err.hpp"
#include "support/result.hpp"

namespace support {
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other one is taken over; release() leaves
    // the source at -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Result<Fd> open_file(const std::filesystem::path& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(err::last_io());
  return Fd(fd);
}

Result<std::string> read_fd(int fd, std::size_t limit) {
  // Read straight into the text, sized once for a regular file (one byte more, to see its end); a file that
  // grows meanwhile, or another kind, takes at least 64 KiB more per read.
  constexpr std::size_t step = 64 * 1024;
  std::size_t room = step;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) room = static_cast<std::size_t>(info.st_size) + 1;
  std::string bytes(std::min(room, limit), '\0');
  std::size_t have = 0;
  while (have < limit) {
    // Only a full buffer grows: it doubles, to at least 64 KiB and at most `limit`. A regular file
    // reporting size 0 but holding data starts at 1 byte, then goes to 65536 and 131072.
    if (have == bytes.size()) bytes.resize(std::min(limit, std::max(2 * bytes.size(), step)));
    ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(err::last_io());
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  // Cuts off the zero bytes that were reserved but never filled.
  bytes.resize(have);
  return bytes;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  auto fd = TRY(open_file(path, O_RDONLY));
  return read_fd(fd.get(), limit);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(err::last_io());
    }
    // A short write leaves the rest in `bytes`: after 3 of 10 bytes the next round offers the last
    // 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status sync_to_disk(int fd) {
  if (::fsync(fd) != 0) return fail(err::last_io());
  return {};
}

Status create_directories(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // Most callers find the folder there already: a look costs far less than a refused mkdir, which waits for the
  // file system's journal right after a sync.
  struct stat present{};
  if (::stat(path.c_str(), &present) == 0 && S_ISDIR(present.st_mode)) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // Kept at once, since the stat() below may overwrite errno and the caller should get the mkdir
  // error.
  int first = errno;
  // Missing parents are made from the top down: with only "a" present, "a/b/c" fails with ENOENT,
  // the recursion makes "a/b", and "c" is tried again. The comparison with the parent ends the
  // recursion at the root, which is its own parent.
  if (first == ENOENT && path.has_parent_path() && path.parent_path() != path) {
    TRY(support::create_directories(path.parent_path()));
    if (::mkdir(path.c_str(), 0777) == 0) return {};
    first = errno;
  }
  struct stat info{};
  // Another process may have made the folder since the first look; its EEXIST then counts as
  // success.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return fail(err::io(first));
}

namespace {
__extension__ typedef unsigned __int128 Nanos;

// Nanoseconds since the epoch as a 128-bit count; none for a clock before the epoch.
std::optional<Nanos> now_nanos() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return std::nullopt;
  return static_cast<Nanos>(now.tv_sec) * 1'000'000'000u + static_cast<Nanos>(now.tv_nsec);
}
}  // namespace

Result<std::string> temporary_name(std::string_view prefix) {
  auto now = now_nanos();
  if (!now) return fail(err::clock());
  Nanos nanos = *now;
  std::string digits;
  // The digits are taken from the low end and put in front one by one, because std::to_string has
  // no 128-bit overload.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(nanos % 10)));
    nanos /= 10;
  } while (nanos != 0);
  return std::string(prefix) + std::to_string(::getpid()) + "-" + digits;
}

namespace {
constexpr Nanos orphan_age = static_cast<Nanos>(86'400) * 1'000'000'000u;

// Refuses an empty text, a leading zero (so "0" as well) and any non-digit. The caller's largest
// `max_digits`, 38, cannot overflow: 10^38 - 1 is below 2^128, about 3.4 * 10^38.
std::optional<Nanos> decimal(std::string_view digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits || digits.front() == '0') return std::nullopt;
  Nanos value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<Nanos>(c - '0');
  }
  return value;
}

// Signal 0 delivers nothing and only tests for the process. EPERM means that it exists under
// another user, so only ESRCH counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
}  // namespace

bool orphaned_temporary(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  const auto pid = decimal(name.substr(0, dash), 10);
  const auto made = decimal(name.substr(dash + 1), 38);
  // Checked before the cast to pid_t, since ten digits can exceed its range: 9999999999 does not
  // fit in 32 bits.
  if (!pid || !made || *pid > static_cast<Nanos>(std::numeric_limits<pid_t>::max())) return false;
  const auto maker = static_cast<pid_t>(*pid);
  if (maker == ::getpid()) return false;
  // A clock before the epoch gives 0, which is never later than `made`, so only the process test
  // decides then.
  const Nanos now = now_nanos().value_or(0);
  // The first comparison also protects the unsigned subtraction, which would wrap to a huge age
  // for a name dated in the future.
  return process_gone(maker) || (now > *made && now - *made > orphan_age);
}

void remove_orphaned_temporaries(const std::filesystem::path& folder, std::initializer_list<std::string_view> prefixes,
                                 TemporaryKind kind, bool recursive,
                                 const std::function<bool(const std::filesystem::path&)>& keep) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().native();
    std::error_code unread;
    // symlink_status() looks at the entry itself, so a link is neither removed as a file or folder
    // nor descended into.
    const fs::file_type type = entry->symlink_status(unread).type();
    const fs::file_type wanted = kind == TemporaryKind::file ? fs::file_type::regular : fs::file_type::directory;
    const auto named = [&](std::string_view prefix) { return orphaned_temporary(name, prefix); };
    // `keep` is asked last, only about entries whose type and name already match.
    const bool orphan = type == wanted && std::ranges::any_of(prefixes, named) && !(keep && keep(entry->path()));
    std::error_code ignored;  // what cannot be removed now is left for a later run
    if (orphan && kind == TemporaryKind::file) {
      (void)::unlink(entry->path().c_str());
    } else if (orphan) {
      fs::remove_all(entry->path(), ignored);
    } else if (recursive && type == fs::file_type::directory) {
      remove_orphaned_temporaries(entry->path(), prefixes, kind, true, keep);
    }
  }
}

Status replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view bytes, ReplaceOptions options) {
  // A failed open returns before the unlink below, so with `create_new` a temporary that already
  // belongs to someone else is not deleted.
  auto file = TRY(open_file(temporary, O_WRONLY | O_CREAT | (options.create_new ? O_EXCL : O_TRUNC), 0666));
  Status written = write_all(file.get(), bytes);
  if (written && options.sync) written = sync_to_disk(file.get());
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) written = fail(err::last_io());
  if (!written) ::unlink(temporary.c_str());
  return written;
}

Status swap_folder(const std::filesystem::path& replacement, const std::filesystem::path& target,
                   const std::filesystem::path& parked, const std::function<void()>& after_park) {
  struct stat info{};
  const bool had_old = ::stat(target.c_str(), &info) == 0;
  if (had_old) {
    if (std::rename(target.c_str(), parked.c_str()) != 0) return fail(err::last_io());
    if (after_park) after_park();
  }
  if (std::rename(replacement.c_str(), target.c_str()) != 0) {
    // The text is made before the rename back, which could replace errno with its own error.
    const std::string failure = err::last_io();
    if (had_old) std::rename(parked.c_str(), target.c_str());
    return fail(failure);
  }
  return {};
}

namespace {
constexpr const char* refused = "Nepovolená cesta";
constexpr const char* link_on_the_way = "Symbolický odkaz v instalační cestě";

bool is_link_entry(const std::filesystem::path& path) {
  struct stat info{};
  // A path that cannot be examined (not there yet) is no link.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
}  // namespace

Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name) {
  if (name.empty()) return fail(refused);
  // The explicit length 3 brings the NUL into the set; a plain C string would end before it.
  if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return fail(refused);
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    std::size_t end = name.find('/', start);
    std::string_view segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty segment stands for a leading, doubled or trailing slash, so "/a", "a//b" and "a/"
    // are refused along with "a/../b".
    if (segment.empty() || segment == "." || segment == "..") return fail(refused);
    segments.push_back(segment);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (is_link_entry(base)) return fail(link_on_the_way);
  std::filesystem::path joined = base;
  for (std::string_view segment : segments) {
    // Each prefix is examined as it grows: for "a/b" first base/a, then base/a/b, so a link in the
    // middle is found as well as one at the end.
    joined /= std::filesystem::path(segment);
    if (is_link_entry(joined)) return fail(link_on_the_way);
  }
  return joined;
}
}  // namespace support
