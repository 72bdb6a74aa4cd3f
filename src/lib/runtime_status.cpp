/*
 * Builds the runtime report: which Java would be used, whether the folders exist and which
 * installations are ready. status fills the record and find_java tries the Java sources in turn,
 * passing candidates through java_info, the one place that accepts or rejects them. Failed lookups
 * become empty or false fields instead of errors.
 */
#include "lib/runtime_status.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "installer/launch/ostrale_profile.hpp"
#include "installer/mods/mod_pack.hpp"
#include "ostrale/ready.hpp"
#include "platform/tools.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace lib {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view version_prefix = "JAVA_VERSION=";

// The first "JAVA_VERSION=" line of the runtime's release file, quotes trimmed from both ends.
std::optional<std::string> release_version(const fs::path& home) {
  // An unreadable file or one that is not valid UTF-8 gives no version; java_info still accepts
  // the candidate.
  auto text = support::read_file(home / "release");
  if (!text || !support::valid_utf8(*text)) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still examined: end is npos, the line is the whole
    // remainder, and rest becomes empty, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with(version_prefix)) continue;
    // For example, JAVA_VERSION="21.0.2" gives 21.0.2, with or without a trailing carriage return.
    line.remove_prefix(version_prefix.size());
    while (line.starts_with('"')) line.remove_prefix(1);
    while (line.ends_with('"')) line.remove_suffix(1);
    return std::string(line);
  }
  return std::nullopt;
}

std::optional<fs::path> java_home_tool() {
  auto run = support::run_captured({.program = platform::tools().java_home,
                                    .args = {"-F"},
                                    .env = support::current_environment(),
                                    .stdout_mode = support::Stdio::pipe,
                                    .stderr_mode = support::Stdio::pipe});
  if (!run || !run->status.success()) return std::nullopt;
  // The tool's output ends in a newline, which would otherwise become part of the path.
  return fs::path(support::trim_unicode_space(support::lossy_utf8(run->out))) / "bin/java";
}

// Relative and empty entries are skipped, so the result does not depend on the working directory.
// For "/a::bin:/b" the candidates are /a/java and /b/java.
std::optional<JavaInfo> first_on_path(const char* path_list) {
  std::string_view rest = path_list;
  while (true) {
    std::size_t end = rest.find(':');
    fs::path entry(std::string(rest.substr(0, end)));
    if (entry.is_absolute()) {
      if (auto found = java_info(entry / "java", "PATH")) return found;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

// The error code keeps is_directory from throwing; a folder that cannot be examined counts as
// missing.
bool all_folders(const runtime::Layout& layout) {
  std::error_code ec;
  for (std::string_view name : runtime::Layout::base_folders) {
    if (!fs::is_directory(layout.at(name), ec)) return false;
  }
  return true;
}
}  // namespace

std::optional<JavaInfo> java_info(const fs::path& candidate, const std::string& source) {
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  fs::path canonical = fs::canonical(candidate, ec);
  // Compared after links are resolved, so a link leading to the stub is rejected too.
  if (ec || canonical == platform::tools().java_stub) return std::nullopt;
  std::optional<std::string> version;
  // The release file is sought two levels above the canonical binary: /x/bin/java leads to
  // /x/release.
  if (canonical.has_parent_path() && canonical.parent_path().has_parent_path()) {
    version = release_version(canonical.parent_path().parent_path());
  }
  return JavaInfo{support::lossy_utf8(canonical.string()), std::move(version), source};
}

// A source whose candidate is rejected falls through to the next one, so a stale JAVA_HOME does
// not end the search. Both managed locations report the same source text.
std::optional<JavaInfo> find_java(const runtime::Layout& layout) {
  using runtime::Layout;
  if (auto managed = java_info(layout.at(Layout::managed_java), "managed")) return managed;
  if (auto managed = java_info(layout.at(Layout::plain_java), "managed")) return managed;
  if (const char* home = std::getenv("JAVA_HOME")) {
    if (auto found = java_info(fs::path(home) / "bin" / "java", "JAVA_HOME")) return found;
  }
  if (auto located = java_home_tool()) {
    if (auto found = java_info(*located, "macOS")) return found;
  }
  if (const char* path_list = std::getenv("PATH")) return first_on_path(path_list);
  return std::nullopt;
}

RuntimeStatus status(const runtime::Layout& layout) {
  RuntimeStatus report;
  report.ram_mb = runtime::saved_ram(layout);
  report.java = find_java(layout);
  // Derived from the source text, so it must stay equal to the one find_java passes for managed
  // candidates.
  report.managed_java = report.java && report.java->source == "managed";
  report.root = support::lossy_utf8(layout.root().string());
  report.prepared = all_folders(layout);
  report.free_bytes = runtime::free_bytes(layout.root());
  report.installed_version = installer::client_installed_version(layout);
  report.ostrale_profile_ready = installer::ostrale_profile().has_value();
  report.managed_ostrale_ready = installer::ostrale::ready(layout);
  return report;
}
}  // namespace lib
