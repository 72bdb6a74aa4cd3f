/*
 * Holds the pinned digests of the community mod files and the list of refused digests. Both
 * lookups go through mod_pins(), which prefers a set stored in replaced_pins() and otherwise uses
 * the build constants, collected once on first use. They compare text exactly, so a digest in
 * upper case does not match a lower-case entry.
 */
#include "installer/mods/mod_pins.hpp"

#include <optional>
#include <utility>

#include "brivel/build_settings.hpp"

namespace installer {
namespace {
ModPins build_pins() {
  namespace bs = build_settings;
  ModPins pins;
  pins.community = {
      {"kormeda-client-0.1.0.jar", std::string(bs::pin_kormeda_client_0_1_0)},
      {"kormeda-world-map-0.1.5.jar", std::string(bs::pin_kormeda_world_map_0_1_5)},
      {"kormeda-world-map-0.1.6.jar", std::string(bs::pin_kormeda_world_map_0_1_6)},
      {"kormeda-world-map-0.1.7.jar", std::string(bs::pin_kormeda_world_map_0_1_7)},
      {"kormeda-world-map-0.1.8.jar", std::string(bs::pin_kormeda_world_map_0_1_8)},
      {"kormeda-world-map-0.1.9.jar", std::string(bs::pin_kormeda_world_map_0_1_9)},
      {"kormeda-world-map-0.1.14.jar", std::string(bs::pin_kormeda_world_map_0_1_14)},
      {"kormeda-legacy-items-0.1.0.jar", std::string(bs::pin_kormeda_legacy_items_0_1_0)},
  };
  for (std::string_view digest : bs::blocked_mod_digests) pins.blocked.emplace_back(digest);
  return pins;
}

std::optional<ModPins>& replaced_pins() {
  static std::optional<ModPins> pins;
  return pins;
}
}  // namespace

const ModPins& mod_pins() {
  if (const auto& replaced = replaced_pins()) return *replaced;
  static const ModPins built = build_pins();
  return built;
}

// The view points into the set in force; a caller that keeps it across set_mod_pins must copy it
// first.
std::string_view community_pin(std::string_view filename) {
  for (const auto& pin : mod_pins().community) {
    if (pin.filename == filename) return pin.sha256;
  }
  return {};
}

bool blocked_digest(std::string_view sha256) {
  for (const auto& digest : mod_pins().blocked) {
    if (digest == sha256) return true;
  }
  return false;
}

namespace testing {
// Passing the answer back in restores the former state, including nullopt when the build constants
// were in force.
std::optional<ModPins> set_mod_pins(std::optional<ModPins> pins) {
  return std::exchange(replaced_pins(), std::move(pins));
}
}  // namespace testing
}  // namespace installer
