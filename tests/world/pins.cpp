/*
 * Builds the pins a test works with: a refusal list for mods, and a JSON form in which the
 * installer's pins travel to a child process. The two converters share their key names and nothing
 * else checks them, so a key must be added or renamed in both.
 */
#include "world/pins.hpp"

namespace test {
Restore use_mod_pins(const std::string& blocked, std::vector<installer::CommunityPin> community) {
  installer::ModPins pins;
  pins.community = std::move(community);
  // Each filler repeats one digit 64 times, the length of a SHA-256 in hex, so the four differ
  // from one another.
  pins.blocked = {blocked, std::string(64, '1'), std::string(64, '2'), std::string(64, '3'), std::string(64, '4')};
  return scoped_mod_pins(std::move(pins));
}

support::Json pins_json(const installer::Pins& p) {
  return support::Json{{"v1", {p.version_1_21_1.first, p.version_1_21_1.second}},
                       {"v26", {p.version_26_3.first, p.version_26_3.second}},
                       {"profile16", p.fabric_profile_0_16_14},
                       {"profile20", p.fabric_profile_0_20_1},
                       {"loader16", p.fabric_loader_0_16_14},
                       {"loader20", p.fabric_loader_0_20_1},
                       {"intermediary", p.intermediary_1_21_1},
                       {"java_index", p.java_runtime_index}};
}

installer::Pins pins_from_json(const support::Json& j) {
  installer::Pins p;
  // Index 0 is the pair's first and index 1 its second, the order in which pins_json writes them.
  p.version_1_21_1 = {j["v1"][0], j["v1"][1]};
  p.version_26_3 = {j["v26"][0], j["v26"][1]};
  p.fabric_profile_0_16_14 = j["profile16"];
  p.fabric_profile_0_20_1 = j["profile20"];
  p.fabric_loader_0_16_14 = j["loader16"];
  p.fabric_loader_0_20_1 = j["loader20"];
  p.intermediary_1_21_1 = j["intermediary"];
  p.java_runtime_index = j["java_index"];
  return p;
}
}  // namespace test
