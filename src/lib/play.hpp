#pragma once
#include <optional>
#include <string>

#include "installer/session/session.hpp"
#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace lib {
// Chooses the installation, verifies or installs it, and starts the game in the session slot. Holds the busy
// flag and the runtime lock throughout and hands both to the slot once the game is recorded.
support::Result<installer::SessionView> launch_selected(const runtime::Layout& layout, const std::string& hub_token,
                                                        bool installed_profile, bool managed_ostrale,
                                                        const std::optional<std::string>& server_slug);

// The runtime_play body: the launch's first snapshot.
support::Result<support::OrderedJson> play_command(const runtime::Layout& layout, const std::string& session,
                                                   bool installed_profile, bool managed_ostrale,
                                                   const std::optional<std::string>& server_slug);
}  // namespace lib
