#pragma once
// A child process that installs against its parent's test world: the parent writes what the child needs to reach
// the world's vendor server with the world's pins and sw_vers tool, and the world's own members beside them.
#include <filesystem>

#include "installer/metadata/pins.hpp"
#include "support/json.hpp"
#include "world/https_server.hpp"

namespace test {
// Writes the server's port and the test CA, the pins, the sw_vers tool and the members of `own` to `file`.
void write_child_world(const std::filesystem::path& file, const HttpsServer& vendors, const installer::Pins& pins,
                       const std::filesystem::path& sw_vers, const support::Json& own);
// In the child: reaches the server `file` names and takes its pins (no mod pins) and sw_vers tool. Returns the
// whole config, for the world's own members.
support::Json apply_child_world(const std::filesystem::path& file);
}  // namespace test
