#include "world/pins.hpp"

namespace test {
void use_mod_pins(const std::string& blocked, std::vector<installer::CommunityPin> community) {
  installer::ModPins pins;
  pins.community = std::move(community);
  pins.blocked = {blocked, std::string(64, '1'), std::string(64, '2'), std::string(64, '3'), std::string(64, '4')};
  installer::testing::set_mod_pins(std::move(pins));
}
}  // namespace test
