// The strict unpack: whatever the archive, nothing is created outside the sandbox's extraction folder, no
// link there resolves outside it, and no more bytes are written than the limit.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
  // Emptied first, so that the files and links checked below come from this archive alone.
  fs::remove_all(out, ec);
  fs::create_directory(out);
  {
    // The block closes the stream, which flushes the bytes before the unpacker opens the file by
    // name.
    std::ofstream archive(sandbox.top / "a.tar.gz", std::ios::binary | std::ios::trunc);
    archive.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  installer::UnpackRules rules;
  rules.max_total = limit;
  (void)installer::unpack_tar_gz(sandbox.top / "a.tar.gz", out, rules);

  // A member that climbed one level, such as ../x, would show up here beside the two expected
  // entries.
  for (const auto& item : fs::directory_iterator(sandbox.top)) {
    FUZZ_CHECK(item.path().filename() == "out" || item.path().filename() == "a.tar.gz");
  }
  const fs::path root = fs::canonical(out);
  std::uint64_t written = 0;
  // Links to folders are not followed by default, so a file reached through one is not counted
  // twice.
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    FUZZ_CHECK(lstat(it->path().c_str(), &st) == 0);
    if (S_ISREG(st.st_mode)) written += static_cast<std::uint64_t>(st.st_size);
    if (S_ISLNK(st.st_mode)) {
      std::error_code link_error;
      // lstat described the link itself; this follows it. A link that fails to resolve, such as a
      // loop, sets the error and passes.
      const fs::path landing = fs::weakly_canonical(it->path(), link_error);
      FUZZ_CHECK(link_error || inside(landing, root));
    }
  }
  FUZZ_CHECK(written <= limit);
  fs::remove_all(out, ec);
  return 0;
}
