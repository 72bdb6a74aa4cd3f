/*
 * Looks for the edition's ready marker; a path or lookup error counts as not ready.
 */
#include "ostrale/ready.hpp"

#include <system_error>

#include "runtime/layout.hpp"

namespace installer::ostrale {
bool ready(const runtime::Layout& layout) {
  auto marker = layout.ostrale_ready_path();
  std::error_code ec;
  return marker && std::filesystem::is_regular_file(*marker, ec);
}
}  // namespace installer::ostrale
