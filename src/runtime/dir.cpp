#include "runtime/dir.hpp"

#include <charconv>
#include <vector>

#include "support/files.hpp"
#include "platform/tools.hpp"
#include "support/process.hpp"

namespace runtime {
namespace {
// Decodes one UTF-8 code point at `at`; an invalid sequence counts as one replaced byte.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xfffd;
  }
  char32_t value = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next >> 6) != 0x2) {
      ++at;
      return 0xfffd;
    }
    value = (value << 6) | (next & 0x3f);
  }
  at += length;
  return value;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Fields of a line split at runs of Unicode white space.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t at = 0, start = std::string_view::npos;
  while (at < line.size()) {
    std::size_t here = at;
    bool space = is_white_space(next_code_point(line, at));
    if (space && start != std::string_view::npos) {
      result.push_back(line.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) result.push_back(line.substr(start));
  return result;
}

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
  auto data = app.data_dir();
  if (!data) return support::fail(data.error());
  return *data / "kormeda-runtime";
}

support::Status prepare(const std::filesystem::path& root) {
  for (const char* folder : {"game", "java", "downloads"}) {
    if (auto created = support::create_directories(root / folder); !created) return created;
  }
  return {};
}

std::optional<std::uint64_t> parse_df_available(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  if (output.empty()) return std::nullopt;
  std::size_t last_break = output.rfind('\n');
  std::string_view line = last_break == std::string_view::npos ? output : output.substr(last_break + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto parts = fields(line);
  if (parts.size() < 4) return std::nullopt;
  std::string_view blocks_text = parts[3];
  std::uint64_t blocks = 0;
  auto [end, ec] = std::from_chars(blocks_text.data(), blocks_text.data() + blocks_text.size(), blocks);
  if (ec != std::errc() || end != blocks_text.data() + blocks_text.size() || blocks_text.empty()) return std::nullopt;
  if (blocks > UINT64_MAX / 1024) return std::nullopt;
  return blocks * 1024;
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) {
  auto folder = nearest_existing_folder(path);
  if (!folder) return std::nullopt;
  support::SpawnSpec spec;
  spec.program = platform::tools().df;
  spec.args = {"-Pk", folder->string()};
  spec.env = support::with_env(support::current_environment(), "LC_ALL", "C");
  auto run = support::run_captured(spec);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_df_available(run->out);
}
}  // namespace runtime
