// The safe join: every accepted name lies inside the base, lexically and on disk (the sandbox holds a folder,
// a file and links inside and outside it).
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "fuzz_check.hpp"
#include "installer/fetch/paths.hpp"

namespace fs = std::filesystem;

namespace {
struct Sandbox {
  fs::path top;
  fs::path base;
  Sandbox() {
    char pattern[] = "/tmp/brivel-fuzz-join-XXXXXX";
    top = mkdtemp(pattern);
    base = top / "base";
    fs::create_directories(base / "a/b");
    fs::create_directories(top / "outside");
    std::FILE* f = std::fopen((base / "a/file").c_str(), "w");
    if (f) std::fclose(f);
    // A relative target is read from the link's own folder: from base/a, ../../outside means
    // top/outside, so a/up leaves the base while a/down stays inside at a/b.
    fs::create_directory_symlink("../../outside", base / "a/up");
    fs::create_directory_symlink("b", base / "a/down");
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

// The base itself does not count as inside, and neither does a path with no form relative to it.
bool lexically_inside(const fs::path& path, const fs::path& base) {
  auto rel = path.lexically_relative(base);
  if (rel.empty() || rel == ".") return false;
  for (const auto& part : rel) {
    if (part == ".." || part == "." || part.empty()) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static Sandbox sandbox;
  auto joined = installer::safe_join(sandbox.base, fuzz_text(data, size));
  if (!joined) return 0;
  FUZZ_CHECK(lexically_inside(*joined, sandbox.base));
  std::error_code ec;
  // Links in the existing part are resolved, so a/up/x becomes top/outside/x and fails; the base
  // is made canonical too, or a linked /tmp would upset the comparison.
  const fs::path real = fs::weakly_canonical(*joined, ec);
  if (!ec) FUZZ_CHECK(lexically_inside(real, fs::canonical(sandbox.base)));
  return 0;
}
