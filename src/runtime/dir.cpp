/*
 * Locates and prepares the runtime folder and measures the free space of its volume. The
 * measurement climbs to a folder that exists, runs df on it and parses the last line of the
 * output. A failure along that path yields no value rather than an error text.
 */
#include "runtime/dir.hpp"

#include <charconv>

#include "platform/tools.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace runtime {
namespace {
// Climbs towards the root: with only /a present, /a/b/c gives /a. The root is its own parent and a
// bare relative name has none, which ends the loop.
std::optional<std::filesystem::path> nearest_existing_folder(std::filesystem::path path) {
  while (true) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return path;
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
}
}  // namespace

support::Result<std::filesystem::path> root(const platform::App& app) {
  auto data = TRY(app.data_dir());
  return data / Layout::folder_name;
}

support::Status prepare(const Layout& layout) {
  for (std::string_view folder : Layout::base_folders) {
    TRY(support::create_directories(layout.at(folder)));
  }
  return {};
}

std::optional<std::uint64_t> parse_df_available(std::string_view output) {
  std::string text = support::lossy_utf8(output);
  std::string_view lines = text;
  if (lines.ends_with('\n')) lines.remove_suffix(1);
  if (lines.empty()) return std::nullopt;
  std::size_t last_break = lines.rfind('\n');
  std::string_view line = last_break == std::string_view::npos ? lines : lines.substr(last_break + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto fields = support::split_unicode_space(line);
  // The row reads file system, blocks, used, available, so the fourth field is the one wanted.
  if (fields.size() < 4) return std::nullopt;
  const std::string& blocks_text = fields[3];
  std::uint64_t blocks = 0;
  auto [end, ec] = std::from_chars(blocks_text.data(), blocks_text.data() + blocks_text.size(), blocks);
  // The whole field must be digits; "12K" stops early and is refused.
  if (ec != std::errc() || end != blocks_text.data() + blocks_text.size() || blocks_text.empty()) return std::nullopt;
  // Checked before multiplying, which would otherwise wrap. The -k flag makes blocks 1024 bytes,
  // so 5 blocks give 5120.
  if (blocks > UINT64_MAX / 1024) return std::nullopt;
  return blocks * 1024;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
  auto folder = nearest_existing_folder(path);
  if (!folder) return std::nullopt;
  support::ChildInvocation child_invocation;
  child_invocation.program = platform::tools().df;
  child_invocation.args = {"-Pk", folder->string()};
  // A fixed locale keeps the output independent of the user's language.
  child_invocation.env = support::with_env(support::current_environment(), "LC_ALL", "C");
  auto run = support::run_captured(child_invocation);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_df_available(run->out);
}
}  // namespace runtime
