/*
 * Picks the pack manifest to install by fetching the current one and comparing its version with a
 * fixed baseline revision. A current pack at or above the baseline is returned as it is; an older
 * one leads to a second fetch, whose manifest must have exactly the baseline revision. A failed
 * fetch, line check or version parse ends the call with an error and does not lead to the
 * baseline.
 */
#include "installer/mods/ostrale_pack.hpp"
#include "installer/metadata/game_line.hpp"
#include "support/result.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace installer {
namespace {
constexpr std::string_view current_path = "/api/v1/game/ostrale-pack/current";
constexpr std::string_view baseline_path = "/kormeda/downloads/ostrale/pack-1.0.4.json";

// The standard texts of a failed unsigned integer parse.
support::Result<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return support::fail("cannot parse integer from empty string");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return support::fail("invalid digit found in string");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the value is below 2^32 before the next multiplication and the
    // 64-bit sum cannot wrap, however long the text is.
    if (value > UINT32_MAX) return support::fail("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

bool ostrale_line(const ModManifest& pack) {
  return pack.minecraft_version == ostrale_game_version && pack.fabric_version == ostrale_fabric_loader &&
         !pack.test_only;
}
}  // namespace

support::Result<PackRevision> ostrale_pack_revision(std::string_view version) {
  std::vector<std::uint32_t> numbers;
  while (true) {
    const std::size_t dot = version.find('.');
    // Without a dot, substr takes the whole rest. "1.0.4" gives 1, 0 and 4, while "1..4" and
    // "1.0." fail on their empty part.
    auto number = TRY(parse_u32(version.substr(0, dot)));
    numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  if (numbers.size() != 3) return support::fail("Invalid Ostrale pack revision");
  return PackRevision{numbers[0], numbers[1], numbers[2]};
}

support::Result<ModManifest> current_ostrale_pack() {
  auto current = TRY(fetch_manifest(current_path));
  if (!ostrale_line(current)) return support::fail("Invalid Ostrale production pack");
  auto revision = TRY(ostrale_pack_revision(current.version));
  // Compared number by number: 1.0.10 is newer than 1.0.4, although it would sort before it as
  // text.
  if (revision >= ostrale_baseline_revision) return current;

  auto baseline = TRY(fetch_manifest(baseline_path));
  if (!ostrale_line(baseline)) return support::fail("Invalid Ostrale baseline pack");
  auto baseline_revision = TRY(ostrale_pack_revision(baseline.version));
  if (baseline_revision != ostrale_baseline_revision) return support::fail("Invalid Ostrale baseline pack");
  return baseline;
}
}  // namespace installer
