/*
 * Keeps one process-wide set of digests, filled from the build settings on first use, and looks
 * library digests up in it. Reads and replacements go through the same object, so a replacement
 * shows through references taken earlier.
 */
#include "installer/metadata/pins.hpp"

#include <utility>

#include "brivel/build_settings.hpp"
#include "installer/metadata/game_line.hpp"

namespace installer {
namespace {
Pins& current() {
  static Pins value = built_in_pins();
  return value;
}
}  // namespace

Pins built_in_pins() {
  namespace b = build_settings;
  return Pins{
      .version_1_21_1 = {std::string(b::pin_version_1_21_1_first), std::string(b::pin_version_1_21_1_second)},
      .version_26_3 = {std::string(b::pin_version_26_3_first), std::string(b::pin_version_26_3_second)},
      .fabric_profile_0_16_14 = std::string(b::pin_fabric_profile_0_16_14),
      .fabric_profile_0_20_1 = std::string(b::pin_fabric_profile_0_20_1),
      .fabric_loader_0_16_14 = std::string(b::pin_fabric_loader_0_16_14),
      .fabric_loader_0_20_1 = std::string(b::pin_fabric_loader_0_20_1),
      .intermediary_1_21_1 = std::string(b::pin_intermediary_1_21_1),
      .java_runtime_index = std::string(b::pin_java_runtime_index),
  };
}

const Pins& pins() { return current(); }

// The view points into the pins in force, so it is valid only until set_pins replaces them.
std::string_view pinned_library_sha256(std::string_view coordinate) {
  const Pins& p = pins();
  if (coordinate == "net.fabricmc:fabric-loader:0.16.14") return p.fabric_loader_0_16_14;
  if (coordinate == fabric_loader_coordinate(ostrale_fabric_loader)) return p.fabric_loader_0_20_1;
  if (coordinate == "net.fabricmc:intermediary:1.21.1") return p.intermediary_1_21_1;
  // An unlisted coordinate gives an empty view rather than an error, so the caller has to test for
  // it.
  return {};
}

namespace testing {
// Moves the old value out and the new one in, so passing the returned pins back restores the
// earlier state.
Pins set_pins(Pins replacement) { return std::exchange(current(), std::move(replacement)); }
}  // namespace testing
}  // namespace installer
