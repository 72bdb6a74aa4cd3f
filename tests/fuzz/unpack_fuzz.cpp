// The strict unpack: whatever the archive, nothing is created outside the sandbox's extraction folder, no
// link there resolves outside it, and no more bytes are written than the limit.
//
// Raw bytes would mostly die in the gzip layer or in the tar header checksums, so the input is read as a tar
// stream: each header's checksum is repaired and the whole is gzip-compressed, which leaves the entry rules to be
// explored. An input that already starts as gzip is taken as it is, so the stream rules are explored too.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.hpp"
#include "installer/fetch/unpack.hpp"

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t limit = 1024 * 1024;

struct Sandbox {
  fs::path top;
  Sandbox() {
    char pattern[] = "/tmp/brivel-fuzz-unpack-XXXXXX";
    top = mkdtemp(pattern);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

constexpr std::size_t block = 512;
constexpr std::size_t checksum_at = 148;
constexpr std::size_t checksum_size = 8;
constexpr std::size_t size_at = 124;
constexpr std::size_t size_size = 12;

// The size a header records in octal; nothing when the field is not octal (base-256 sizes included).
std::optional<std::uint64_t> recorded_size(std::string_view header) {
  std::string_view field = header.substr(size_at, size_size);
  std::uint64_t size = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '7') break;
    if (size > (UINT64_MAX >> 3)) return std::nullopt;
    size = size * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return size;
}

void repair_checksum(char* header) {
  std::memset(header + checksum_at, ' ', checksum_size);
  unsigned sum = 0;
  for (std::size_t i = 0; i < block; ++i) sum += static_cast<unsigned char>(header[i]);
  std::snprintf(header + checksum_at, checksum_size, "%06o", sum);
  header[checksum_at + 6] = '\0';
  header[checksum_at + 7] = ' ';
}

// Walks the stream header by header, skipping each entry's data, and repairs every header's checksum. An
// all-zero block is left as it is: it may be the archive's end.
std::string repaired_tar(std::string tar) {
  std::size_t at = 0;
  while (at + block <= tar.size()) {
    char* header = tar.data() + at;
    const bool zero = std::all_of(header, header + block, [](char c) { return c == '\0'; });
    at += block;
    if (zero) continue;
    repair_checksum(header);
    const auto size = recorded_size(std::string_view(header, block));
    if (!size || *size > tar.size()) continue;
    at += static_cast<std::size_t>((*size + block - 1) / block * block);
  }
  return tar;
}

std::string gzipped(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string archive_of(std::string_view input) {
  if (input.size() >= 2 && static_cast<unsigned char>(input[0]) == 0x1f && static_cast<unsigned char>(input[1]) == 0x8b)
    return std::string(input);
  return gzipped(repaired_tar(std::string(input)));
}

// The root counts as inside here, its relative form being a single dot; a sibling such as top/x
// gives ../x and is refused.
bool inside(const fs::path& path, const fs::path& root) {
  auto rel = path.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static Sandbox sandbox;
  const fs::path out = sandbox.top / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directory(out);
  {
    const std::string bytes = archive_of(fuzz_text(data, size));
    std::ofstream archive(sandbox.top / "a.tar.gz", std::ios::binary | std::ios::trunc);
    archive.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  installer::UnpackRules rules;
  rules.max_total = limit;
  (void)installer::unpack_tar_gz(sandbox.top / "a.tar.gz", out, rules);

  for (const auto& item : fs::directory_iterator(sandbox.top)) {
    FUZZ_CHECK(item.path().filename() == "out" || item.path().filename() == "a.tar.gz");
  }
  const fs::path root = fs::canonical(out);
  std::uint64_t written = 0;
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    FUZZ_CHECK(lstat(it->path().c_str(), &st) == 0);
    if (S_ISREG(st.st_mode)) written += static_cast<std::uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode)) {
      std::error_code link_error;
      const fs::path landing = fs::weakly_canonical(it->path(), link_error);
      FUZZ_CHECK(link_error || inside(landing, root));
    }
  }
  FUZZ_CHECK(written <= limit);
  fs::remove_all(out, ec);
  return 0;
}
