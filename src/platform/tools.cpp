/*
 * Holds the process-wide table of tool paths and asks sw_vers, found through that table, for the
 * system version.
 */
#include "platform/tools.hpp"

#include "support/process.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace platform {
ToolPaths& tools() {
  // Built on the first call; callers share this one object, so a changed entry affects later runs.
  static ToolPaths paths;
  return paths;
}

support::Result<std::string> macos_version(std::string_view failed) {
  auto run = TRY(support::run_captured({.program = tools().sw_vers,
                                    .args = {"-productVersion"},
                                    .env = support::current_environment(),
                                    .stdout_mode = support::Stdio::pipe}));
  if (!run.status.success()) return support::fail(std::string(failed));
  return support::trim_unicode_space(support::lossy_utf8(run.out));
}
}  // namespace platform
