/*
 * Carries a test world from a parent process to its child through one JSON file. The parent writes
 * it, and the child must apply it before installing, since that sets process-wide pins, tools and
 * server access.
 */
#include "world/child_world.hpp"

#include "installer/mods/mod_pins.hpp"
#include "platform/tools.hpp"
#include "world/pins.hpp"
#include "world/temp_dir.hpp"

namespace test {
void write_child_world(const std::filesystem::path& file, const HttpsServer& vendors, const installer::Pins& pins,
                       const std::filesystem::path& sw_vers, const support::Json& own) {
  support::Json config = own;
  // Merged after `own`, so these four names win over members of the same name in it.
  config.update({{"port", vendors.port()}, {"ca", test_ca_pem()}, {"pins", pins_json(pins)}, {"sw_vers", sw_vers.string()}});
  write_file(file, config.dump());
}

support::Json apply_child_world(const std::filesystem::path& file) {
  support::Json config = support::Json::parse(read_file(file));
  reach_server(config["port"].get<int>(), config["ca"].get<std::string>());
  installer::testing::set_pins(pins_from_json(config["pins"]));
  installer::testing::set_mod_pins(installer::ModPins{});
  platform::tools().sw_vers = config["sw_vers"].get<std::string>();
  return config;
}
}  // namespace test
