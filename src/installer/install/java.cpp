#include "installer/install/java.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/fetch/unpack.hpp"
#include "installer/progress.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
namespace fs = std::filesystem;
using support::Json;
using support::Result;
using support::Status;

// Where the swap parks the old tree inside the extraction folder.
constexpr std::string_view parked_java = "previous-java";

// Plain state without a lock: a setter must not run while an installation is reading it.
struct Seams {
  std::chrono::milliseconds check_timeout{30'000};
  std::function<void()> swap_hook;
};

Seams& seams() {
  static Seams value;
  return value;
}

struct JavaPackage {
  std::string checksum;
  std::string link;
  std::uint64_t size;
};

Result<JavaPackage> release_package(const Json& answer) {
  const Json* package = nullptr;
  if (answer.is_array() && !answer.empty() && answer[0].is_object()) {
    auto binary = answer[0].find("binary");
    if (binary != answer[0].end() && binary->is_object()) {
      auto found = binary->find("package");
      if (found != binary->end()) package = &*found;
    }
  }
  if (package == nullptr) return support::fail("Temurin 21 ARM64 není dostupná");
  auto checksum = TRY(text(*package, "checksum"));
  if (checksum.size() != 64) return support::fail("Chybí SHA256 Javy");
  auto name = TRY(text(*package, "name"));
  if (!name.ends_with(".tar.gz") || name.find('/') != std::string::npos) return support::fail("Nečekaný formát Javy");
  auto link = TRY(text(*package, "link"));
  const auto size = package->is_object() ? package->find("size") : package->end();
  if (size == package->end() || !(size->is_number_unsigned() || (size->is_number_integer() && *size >= 0)))
    return support::fail("Chybí velikost Javy");
  return JavaPackage{std::move(checksum), std::move(link), size->get<std::uint64_t>()};
}

// The folder's name is not fixed, so the tree is found by being the only entry of the extraction
// folder.
Result<fs::path> single_top_folder(const fs::path& extraction) {
  std::error_code ec;
  fs::directory_iterator it(extraction, ec);
  if (ec) return support::fail(support::err::io(ec));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return support::fail(support::err::io(ec));
    entries.push_back(*it);
  }
  if (entries.empty()) return support::fail("Prázdný archiv");
  // is_directory follows links, so a link to a folder would pass it; the separate is_symlink test
  // refuses that case.
  if (entries.size() > 1 || !entries.front().is_directory(ec) || entries.front().is_symlink(ec))
    return support::fail("Neočekávaná struktura Javy");
  return entries.front().path();
}

Status check_java(const fs::path& tree) {
  const fs::path executable = tree / "Contents/Home/bin/java";
  std::error_code ec;
  if (!fs::is_regular_file(executable, ec)) return support::fail("Java executable nenalezen");
  // Links are followed, but only to a file of the unpacked tree: nothing outside the verified archive is run.
  const fs::path resolved = fs::canonical(executable, ec);
  const fs::path real_tree = fs::canonical(tree, ec);
  if (ec || std::mismatch(real_tree.begin(), real_tree.end(), resolved.begin(), resolved.end()).first != real_tree.end())
    return support::fail("Java executable nenalezen");
  const auto status = fs::status(executable, ec);
  if (ec) return support::fail(support::err::io(ec));
  constexpr auto exec_bits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & exec_bits) == fs::perms::none) return support::fail("Java nemá spouštěcí oprávnění");

  support::ChildInvocation child_invocation;
  child_invocation.program = executable;
  child_invocation.args = {"-version"};
  child_invocation.env = support::current_environment();
  child_invocation.stdout_mode = support::Stdio::pipe;
  child_invocation.stderr_mode = support::Stdio::pipe;
  // A hung binary is killed at the limit so that it cannot hold the busy flag for good.
  auto run = TRY(support::run_captured(std::move(child_invocation), {}, seams().check_timeout));
  // Invalid UTF-8 never swallows an ASCII byte, so the mark is searched in the raw bytes.
  if (run.timed_out || !run.status.success() || run.err.find("\"21.") == std::string::npos)
    return support::fail("Java 21 se nepodařila ověřit.");
  return {};
}

Status write_marker(const fs::path& tree, std::string_view checksum) {
  const fs::path marker = tree / ".kormeda-sha256";
  if (unlink(marker.c_str()) != 0 && errno != ENOENT) return support::fail(support::err::last_io());
  auto file = TRY(support::open_file(marker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  return support::write_all(file.get(), checksum);
}

Status unpack_check_swap(const fs::path& archive, const runtime::Layout& layout, const fs::path& extraction,
                         std::string_view checksum) {
  TRY(unpack_tar_gz(archive, extraction));
  auto tree = TRY(single_top_folder(extraction));
  TRY(check_java(tree));
  TRY(write_marker(tree, checksum));
  auto target = TRY(layout.managed_java_tree_path());
  return support::swap_folder(tree, target, extraction / parked_java, seams().swap_hook);
}
}  // namespace

Status java(const support::http::Client& client, const runtime::Layout& layout) {
  using runtime::Layout;
  auto java_dir = TRY(layout.java_path());
  auto answer = TRY(json(client, java_release_url));
  auto package = TRY(release_package(answer));

  const Artifact archive_file{.path = std::string(Layout::downloads) + "/java-" + package.checksum + ".tar.gz",
                              .url = package.link,
                              .digest = package.checksum,
                              .size = package.size};
  auto archive = TRY(download(client, layout.root(), archive_file));

  // Unpacks of installs that were killed would stay for good, a whole Java each. A folder that holds an old tree
  // which could not be put back is the user's to recover from, and stays.
  support::remove_orphaned_temporaries(java_dir, {extraction_prefix}, support::TemporaryKind::folder, false,
                                       [](const fs::path& folder) {
                                         std::error_code unread;
                                         return fs::exists(folder / parked_java, unread);
                                       });
  auto folder_name = TRY(support::temporary_name(extraction_prefix));
  const fs::path extraction = java_dir / folder_name;
  if (mkdir(extraction.c_str(), 0777) != 0) return support::fail(support::err::last_io());

  auto done = unpack_check_swap(archive, layout, extraction, package.checksum);
  std::error_code ignored;
  if (done || !fs::exists(extraction / parked_java, ignored)) fs::remove_all(extraction, ignored);
  if (!done) return done;
  step();
  return {};
}

namespace testing {
// Answering the old value lets a test restore it afterwards.
std::chrono::milliseconds set_java_check_timeout(std::chrono::milliseconds limit) {
  return std::exchange(seams().check_timeout, limit);
}
std::function<void()> set_java_swap_hook(std::function<void()> hook) {
  return std::exchange(seams().swap_hook, std::move(hook));
}
}  // namespace testing
}  // namespace installer
