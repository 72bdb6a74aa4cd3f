/*
 * Builds archives in memory in two ways. tar_gz lets libarchive write complete pax archives from a
 * list of entries. The tar_* functions and pax_header lay out single blocks by hand, which lets a
 * test record sizes, types or links of its choice; it joins the blocks and passes them to gzip.
 * Both ways compress through GzipWriter, which is used in the order construct, add, finish.
 */
#include "world/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>

namespace test {
namespace {
// A libarchive writer in `format` whose output passes the one gzip stage into memory.
class GzipWriter {
 public:
  explicit GzipWriter(int (*format)(archive*)) {
    archive_write_add_filter_gzip(a_);
    format(a_);
    // A last block size of 1 turns off padding, so the output ends where the gzip stream does.
    archive_write_set_bytes_in_last_block(a_, 1);
    if (archive_write_open(a_, &out_, nullptr, append, nullptr) != ARCHIVE_OK) fail();
  }
  ~GzipWriter() { archive_write_free(a_); }
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  // Writes the entry's header, then `data` unless it is empty; frees the entry.
  void add(archive_entry* entry, std::string_view data) {
    // The result is kept so that the entry can be freed before fail() throws.
    const int written = archive_write_header(a_, entry);
    if (written == ARCHIVE_OK && !data.empty()) archive_write_data(a_, data.data(), data.size());
    archive_entry_free(entry);
    if (written != ARCHIVE_OK) fail();
  }

  std::string finish() {
    // Closing flushes what the format and the gzip stage still hold into out_ through append, so
    // it must come before the move. The writer is spent afterwards.
    archive_write_close(a_);
    return std::move(out_);
  }

 private:
  static la_ssize_t append(archive*, void* data, const void* buffer, size_t length) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    // Returning the full length tells libarchive that the whole buffer was taken.
    return static_cast<la_ssize_t>(length);
  }
  [[noreturn]] void fail() { throw std::runtime_error(archive_error_string(a_)); }

  archive* a_ = archive_write_new();
  std::string out_;
};
}  // namespace

std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  GzipWriter writer(archive_write_set_format_pax_restricted);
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
    // Links and folders record size 0, because a reader would take a larger size as data following
    // the header. Their content member is ignored.
    const bool has_data = e.type == ArchiveEntry::Type::file;
    archive_entry_set_size(entry, has_data ? static_cast<std::int64_t>(e.content.size()) : 0);
    writer.add(entry, has_data ? std::string_view(e.content) : std::string_view());
  }
  return writer.finish();
}

std::string gzip(std::string_view bytes) {
  // The raw format writes the body of a single regular file with no header of its own, so the
  // stream holds exactly the given bytes.
  GzipWriter writer(archive_write_set_format_raw);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_pathname(entry, "data");
  writer.add(entry, bytes);
  return writer.finish();
}

std::string tar_header(std::string_view name, char type, std::uint64_t size, std::string_view link) {
  std::string block(512, '\0');
  auto put = [&](std::size_t at, std::string_view text) { block.replace(at, text.size(), text); };
  // Fills digits from the right and leaves leading zeros: octal(1000, 11) gives "00000001750".
  // Digits beyond the width are dropped.
  auto octal = [](std::uint64_t value, int width) {
    std::string digits(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value; --i, value >>= 3) digits[static_cast<std::size_t>(i)] = char('0' + (value & 7));
    return digits;
  };
  put(0, name.substr(0, 100));
  put(100, octal(0644, 7));
  put(108, octal(0, 7));
  put(116, octal(0, 7));
  put(124, octal(size, 11));
  put(136, octal(0, 11));
  // The checksum is defined over the block with its own field as eight spaces, so they go in
  // before the sum. Six digits and a zero byte then replace the first seven, and the last space
  // stays.
  put(148, "        ");
  block[156] = type;
  put(157, link.substr(0, 100));
  // The literal is split so that the escape ends before "00", and the length of 8 keeps the zero
  // byte inside.
  put(257, std::string_view("ustar\0" "00", 8));
  unsigned sum = 0;
  for (unsigned char c : block) sum += c;
  put(148, octal(sum, 6));
  block[154] = '\0';
  return block;
}

std::string pax_header(const std::vector<std::string>& records) {
  std::string body;
  // The 3 covers one digit, the space and the newline. "path=ab" has 7 characters: 10 fails, since
  // its two digits make 11, and 11 fits, giving "11 path=ab".
  for (const auto& record : records) {
    // The length counts itself: find the length whose digits make the record that long.
    std::size_t length = record.size() + 3;
    while (std::to_string(length).size() + 2 + record.size() != length) ++length;
    body += std::to_string(length) + " " + record + "\n";
  }
  return tar_header("PaxHeaders/entry", 'x', body.size()) + tar_data(body);
}

std::string tar_data(std::string_view bytes) {
  std::string out(bytes);
  // Rounds up to whole blocks: 0 stays 0, 1 gives 512, 512 stays 512 and 513 gives 1024.
  out.resize((bytes.size() + 511) / 512 * 512, '\0');
  return out;
}

std::string tar_end() { return std::string(1024, '\0'); }

}  // namespace test
