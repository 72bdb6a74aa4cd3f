/*
 * Turns a list of entry descriptions into the bytes of a compressed tar, using libarchive. The
 * static makers of TarEntry fix the kind and the usual mode, and tar_gz writes the entries in the
 * order given. No parent folders are added and no paths are checked, so a test can describe
 * unusual layouts too.
 */
#pragma once
// Gzip-compressed tar archives built in memory for the update tests.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test {
struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink };
  std::string path;
  Kind kind = Kind::file;
  std::string content;  // file bytes, or the link target
  unsigned mode = 0644;

  static TarEntry file(std::string path, std::string content, unsigned mode = 0644) {
    return {std::move(path), Kind::file, std::move(content), mode};
  }
  static TarEntry folder(std::string path) { return {std::move(path), Kind::folder, "", 0755}; }
  static TarEntry symlink(std::string path, std::string target) {
    return {std::move(path), Kind::symlink, std::move(target), 0777};
  }
  static TarEntry hardlink(std::string path, std::string target) {
    return {std::move(path), Kind::hardlink, std::move(target), 0644};
  }
};

inline std::string tar_gz(const std::vector<TarEntry>& entries) {
  // libarchive does not grow this memory: 64 MiB is the upper limit for the compressed result, and
  // used receives the count written.
  std::vector<char> buffer(64 * 1024 * 1024);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive open");
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size must be known before the header is written, since tar stores it there and the
        // data is limited to it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is a regular entry with a link target; it carries no size and no data of its
        // own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (e.kind == TarEntry::Kind::file) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing flushes what the gzip filter still holds, so used is final only after this.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}
}  // namespace test
