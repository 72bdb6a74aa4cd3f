#include "installer/fetch/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
constexpr const char* refused = "Nepovolená cesta";
constexpr const char* link_on_the_way = "Symbolický odkaz v instalační cestě";

bool is_link_entry(const std::filesystem::path& path) {
  struct stat info{};
  // A path that cannot be examined (not there yet) is no link.
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
}  // namespace

support::Result<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view name) {
  if (name.empty()) return support::fail(refused);
  if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return support::fail(refused);
  std::vector<std::string_view> segments;
  for (std::size_t start = 0;;) {
    std::size_t end = name.find('/', start);
    std::string_view segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return support::fail(refused);
    segments.push_back(segment);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (is_link_entry(base)) return support::fail(link_on_the_way);
  std::filesystem::path joined = base;
  for (std::string_view segment : segments) {
    joined /= std::filesystem::path(segment);
    if (is_link_entry(joined)) return support::fail(link_on_the_way);
  }
  return joined;
}

support::Status write_metadata(const std::filesystem::path& base, std::string_view name, std::string_view bytes) {
  auto target = TRY(safe_join(base, name));
  std::filesystem::path parent = target.parent_path();
  if (parent.empty()) return support::fail("Chybí adresář");
  TRY(support::create_directories(parent));
  auto temporary_name = TRY(support::temporary_name(metadata_temporary_prefix));
  return support::replace_file(parent / temporary_name, target, bytes);
}

support::Result<std::string> local_text(const std::filesystem::path& base, std::string_view name) {
  auto path = TRY(safe_join(base, name));
  auto file = support::open_file(path, O_RDONLY);
  if (!file) return support::fail(std::string(name) + ": " + file.error());
  auto bytes = TRY(support::read_fd(file->get(), local_json_limit + 1));
  if (bytes.size() > local_json_limit) return support::fail("Příliš velká metadata: " + std::string(name));
  return bytes;
}

support::Result<support::Json> local_json(const std::filesystem::path& base, std::string_view name,
                                          support::JsonOptions options) {
  auto bytes = TRY(local_text(base, name));
  return support::parse_json(bytes, options);
}
}  // namespace installer
