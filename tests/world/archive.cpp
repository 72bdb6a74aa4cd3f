#include "world/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>

namespace test {
std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  struct Writer {
    archive* a = archive_write_new();
    ~Writer() { archive_write_free(a); }
  } w;
  std::string out;
  archive_write_add_filter_gzip(w.a);
  archive_write_set_format_pax_restricted(w.a);
  archive_write_set_bytes_in_last_block(w.a, 1);
  auto write_cb = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  if (archive_write_open(w.a, &out, nullptr, write_cb, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(w.a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.type) {
      case ArchiveEntry::Type::file: archive_entry_set_filetype(entry, AE_IFREG); break;
      case ArchiveEntry::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Type::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case ArchiveEntry::Type::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
    }
    const bool has_data = e.type == ArchiveEntry::Type::file;
    archive_entry_set_size(entry, has_data ? static_cast<std::int64_t>(e.content.size()) : 0);
    if (archive_write_header(w.a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(w.a));
    if (has_data && !e.content.empty()) archive_write_data(w.a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(w.a);
  return out;
}
}  // namespace test
