/*
 * Joins the marker's path below the root and reports false for a failed join or a file system
 * error.
 */
#include "ostrale/ready.hpp"

#include <system_error>

#include "installer/fetch/paths.hpp"

namespace installer::ostrale {
bool ready(const runtime::Layout& layout) {
  auto marker = installer::safe_join(layout.root(), runtime::Layout::ostrale_ready);
  std::error_code ec;
  return marker && std::filesystem::is_regular_file(*marker, ec);
}
}  // namespace installer::ostrale
