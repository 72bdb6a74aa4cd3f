#include "ostrale/ready.hpp"

#include <system_error>

#include "installer/paths.hpp"

namespace installer::ostrale {
bool ready(const std::filesystem::path& root) {
  auto marker = installer::safe_join(root, "ostrale/ready");
  std::error_code ec;
  return marker && std::filesystem::is_regular_file(*marker, ec);
}
}  // namespace installer::ostrale
