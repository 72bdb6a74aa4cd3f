/*
 * Resolves a caller's relative name below a base folder with safe_join, then either replaces that
 * file through a temporary sibling or reads it back whole under a size limit, as raw bytes or as
 * parsed JSON.
 */
#include "installer/fetch/paths.hpp"

#include <fcntl.h>

#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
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
  // One byte more than the limit is requested: a file of exactly 33554432 bytes passes, while a
  // longer one yields 33554433 bytes and is refused instead of being cut short.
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
