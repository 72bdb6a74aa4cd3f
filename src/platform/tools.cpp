#include "platform/tools.hpp"

namespace platform {
ToolPaths& tools() {
  static ToolPaths paths;
  return paths;
}
}  // namespace platform
