#pragma once
// The files of the Ostrale game version in a game folder, laid out as the plan verification expects: version
// document, Fabric profile, client, libraries, asset index, log configuration and asset objects.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "installer/metadata/game_line.hpp"
#include "ostrale/batch.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer::ostrale {
// Whether a profile's normalised digest is the pinned one (the value as it is: "time" counts).
bool valid_fabric(const support::Json& profile);
// False for the x86 LWJGL natives ("org/lwjgl/…-natives-macos.jar"), true otherwise.
bool use_library(std::string_view path);
// The macOS product version from sw_vers (the platform tool table).
support::Result<std::string> platform_version();

// The jobs of the version's file list: the client, the version libraries that apply to this Mac (its version from
// platform_version), the profile's libraries, the asset index and the log configuration, in that order.
support::Result<std::vector<FileDownload>> game_jobs(const support::Json& version, const support::Json& profile);
// One job per distinct object hash of an asset index, in ascending order of the hash.
support::Result<std::vector<FileDownload>> asset_jobs(const support::Json& asset_index);

// Installs or repairs the game files below `game_dir`, with the Fabric loader when `fabric` is set.
support::Status install_game(const support::http::Client& client, const std::filesystem::path& game_dir, bool fabric);
}  // namespace installer::ostrale
