#pragma once
#include <string>
#include <vector>

#include "installer/metadata/pins.hpp"
#include "installer/mods/mod_pins.hpp"
#include "support/json.hpp"
#include "world/seams.hpp"

namespace test {
// Replaces the mod pins for the scope: `blocked` and four filler digests are refused, `community` are the pinned
// community files.
[[nodiscard]] Restore use_mod_pins(const std::string& blocked, std::vector<installer::CommunityPin> community = {});

// Every pin as a JSON object and back: a child process installs with its parent's pins.
support::Json pins_json(const installer::Pins& pins);
installer::Pins pins_from_json(const support::Json& json);
}  // namespace test
