#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace support {
// An owned file descriptor, closed on destruction. Every descriptor of the hub is close-on-exec.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Joins a relative name of '/'-separated segments below `base`. Refuses names that could climb out or that the
// file system would read differently ("Nepovolená cesta") and any symbolic link from the base down to the last
// segment ("Symbolický odkaz v instalační cestě"). Creates nothing.
Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name);

// open(2) with O_CLOEXEC added; the error is the I/O display text.
Result<Fd> open_file(const std::filesystem::path& path, int flags, unsigned mode = 0666);
// Reads at most `limit` bytes; `limit` past the end means the whole file.
Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit = SIZE_MAX);
// Reads from an open descriptor until its end or `limit` bytes (retrying EINTR).
Result<std::string> read_fd(int fd, std::size_t limit = SIZE_MAX);
// Writes all bytes to an open descriptor (retrying short writes and EINTR).
Status write_all(int fd, std::string_view bytes);
// Flushes the file's bytes to the disk (a full sync).
Status sync_to_disk(int fd);
// Creates a folder and its missing parents with the mode 0o777 (umask applies); existing folders are no error.
// A non-folder in the way fails with that entry's own error ("File exists (os error 17)").
Status create_directories(const std::filesystem::path& path);
// "<prefix><pid>-<nanoseconds since the epoch>", the name of a temporary sibling.
Result<std::string> temporary_name(std::string_view prefix);
// Whether `name` is a temporary_name(prefix) whose maker has ended: another process than this one, and either no
// process has its id any more or the name is more than a day old (the id may have been given to another).
bool orphaned_temporary(std::string_view name, std::string_view prefix);
// What a kind of temporary is: a file (removed alone) or a folder (removed with its content).
enum class TemporaryKind { file, folder };
// Removes the orphaned temporaries of `kind` named with any of `prefixes` in `folder`, and in its subfolders when
// `recursive`. Entries of another type under such a name (a link among them), those `keep` holds on to, and what
// cannot be removed are left.
void remove_orphaned_temporaries(const std::filesystem::path& folder, std::initializer_list<std::string_view> prefixes,
                                 TemporaryKind kind, bool recursive = false,
                                 const std::function<bool(const std::filesystem::path&)>& keep = {});

struct ReplaceOptions {
  bool create_new = true;  // the temporary must not exist yet; otherwise an existing one is truncated
  bool sync = true;        // the bytes reach the disk before the rename
};
// Replaces `target` atomically: writes `bytes` to `temporary` (mode 0o666, umask applies) and renames it over the
// target, so that a reader sees the old or the new content whole. When the write, flush or rename fails, the
// temporary is removed and the target stays as it was.
Status replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target,
                    std::string_view bytes, ReplaceOptions options = {});

// Puts the folder `replacement` at `target`. An existing target is parked at `parked` first, and `after_park` runs
// then; when the move fails the parked folder is put back, and one that cannot be put back stays at `parked`.
Status swap_folder(const std::filesystem::path& replacement, const std::filesystem::path& target,
                   const std::filesystem::path& parked, const std::function<void()>& after_park = {});
}  // namespace support
