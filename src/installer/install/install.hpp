#pragma once
#include <filesystem>

#include "runtime/layout.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {
// Brings the runtime root to a complete, verified test release and then installs or repairs its client mod pack.
// The caller holds the busy flag.
support::Status install(const runtime::Layout& layout);
// Downloads one library of the Fabric profile below `game`.
support::Status fabric_library(const support::http::Client& client, const std::filesystem::path& game,
                               const support::Json& library);
}  // namespace installer
