#pragma once
// The Ostrale edition's game line (game version and Fabric loader) and the names made from it.
#include <string>
#include <string_view>

#include "brivel/build_settings.hpp"

namespace installer {
inline constexpr std::string_view ostrale_game_version = build_settings::ostrale_game_version;
inline constexpr std::string_view ostrale_fabric_loader = build_settings::ostrale_fabric_loader;

// The id of a Fabric profile, "fabric-loader-{loader}-{game}".
inline std::string fabric_profile_id(std::string_view loader, std::string_view game_version) {
  return "fabric-loader-" + std::string(loader) + "-" + std::string(game_version);
}
inline std::string ostrale_fabric_profile_id() { return fabric_profile_id(ostrale_fabric_loader, ostrale_game_version); }
inline std::string fabric_loader_coordinate(std::string_view loader) {
  return "net.fabricmc:fabric-loader:" + std::string(loader);
}
}  // namespace installer
