#pragma once
#include <string>
#include <string_view>

// The pinned digests that prove vendor files untouched (lowercase hexadecimal). The shipped values come from the
// build settings; test code replaces them with the digests of its own fixtures.
namespace installer {

// The two accepted SHA-1 digests of one version document; `second` is also the segment of its download path.
struct VersionPins {
  std::string first;
  std::string second;
};

struct Pins {
  VersionPins version_1_21_1;
  VersionPins version_26_3;
  std::string fabric_profile_0_16_14;  // SHA-256 of the normalised profile fabric-loader-0.16.14-1.21.1
  std::string fabric_profile_0_20_1;   // SHA-256 of the normalised profile fabric-loader-0.20.1-26.3
  std::string fabric_loader_0_16_14;   // SHA-256 of net.fabricmc:fabric-loader:0.16.14
  std::string fabric_loader_0_20_1;    // SHA-256 of net.fabricmc:fabric-loader:0.20.1
  std::string intermediary_1_21_1;     // SHA-256 of net.fabricmc:intermediary:1.21.1
  std::string java_runtime_index;      // SHA-1 in the path of the vendor's Java runtime index (path only)
};

// The pins in force: the build's own unless test code replaced them.
const Pins& pins();
// The build's own pins.
Pins built_in_pins();

// The SHA-256 pinned for a Fabric library coordinate (exact name match), or "" when it has none.
std::string_view pinned_library_sha256(std::string_view coordinate);

namespace testing {
// Replaces the pins and answers the replaced ones. Only test code calls this, before any plan is built.
Pins set_pins(Pins replacement);
}  // namespace testing
}  // namespace installer
