#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/permissions.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

// The shell's own commands that the page uses: path (application data folder), fs (the custom background
// folder) and opener (https addresses and that folder). Every call arrives here already authorised by the
// permission list; the scopes it was granted limit its paths and addresses.
namespace platform {
// An answer: compact JSON text, or raw bytes when `binary`.
struct Payload {
  bool binary = false;
  std::string body;
};
using PayloadResult = support::Result<Payload>;

// The page's number for the application data folder as a base directory.
inline constexpr int app_data_directory = 14;

using DataDirSource = std::function<support::Result<std::filesystem::path>()>;

// Runs one shell command; a command the shell does not implement answers "<key> is not supported".
PayloadResult run_plugin_command(std::string_view key, const support::Json& args,
                                 const std::vector<const Scope*>& scopes, const DataDirSource& data_dir);

// The absolute path a file command names (`path`, with `options.baseDir`), refused with "forbidden path: …"
// when the given path holds "..", lies outside the scopes, or leaves them once symbolic links are resolved. The result is
// the canonical form of the path.
support::Result<std::filesystem::path> scoped_path(std::string_view command, const support::Json& args,
                                                   const std::vector<const Scope*>& scopes,
                                                   const std::filesystem::path& data_dir);

// Hands an address or path to the system opener (platform::tools().opener) as one argument; the child is
// reaped in the background.
support::Status open_with_system(const std::string& target);
}  // namespace platform
