#pragma once
// Gzip-compressed tar archives built in memory, for the Java, unpack and update tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {
// A file, folder or link inside a test archive.
struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink } type = Type::file;
  std::string path;
  std::string content;  // file content
  std::string target;   // link target
  unsigned mode = 0644;

  static ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644) {
    return {Type::file, std::move(path), std::move(content), "", mode};
  }
  static ArchiveEntry folder(std::string path) { return {Type::folder, std::move(path), "", "", 0755}; }
  static ArchiveEntry symlink(std::string path, std::string target) {
    return {Type::symlink, std::move(path), "", std::move(target), 0777};
  }
  static ArchiveEntry hardlink(std::string path, std::string target) {
    return {Type::hardlink, std::move(path), "", std::move(target), 0644};
  }
};

// A gzip-compressed tar (pax) archive of the entries, in order.
std::string tar_gz(const std::vector<ArchiveEntry>& entries);

// The bytes gzip-compressed, for archives whose tar blocks a test writes itself.
std::string gzip(std::string_view bytes);
// One ustar header block (checksum filled in) of the given type flag and recorded size.
std::string tar_header(std::string_view name, char type, std::uint64_t size, std::string_view link = "");
// A pax extended header ("x") carrying the records, each given as "key=value".
std::string pax_header(const std::vector<std::string>& records);
// The data padded to whole 512-byte blocks.
std::string tar_data(std::string_view bytes);
// The two zero blocks that end an archive.
std::string tar_end();
}  // namespace test
