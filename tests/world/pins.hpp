#pragma once
#include <string>
#include <vector>

#include "installer/mod_pins.hpp"

namespace test {
// Replaces the mod pins: `blocked` and four filler digests are refused, `community` are the pinned community files.
void use_mod_pins(const std::string& blocked, std::vector<installer::CommunityPin> community = {});
}  // namespace test
