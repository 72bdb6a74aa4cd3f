#include "runtime/settings.hpp"

#include "support/files.hpp"
#include "support/json.hpp"

namespace runtime {
support::Result<Settings> parse_settings(std::string_view text) {
  auto document = support::parse_json(text, {.reject_duplicate_keys = true});
  if (!document) return support::fail(document.error());
  const support::Json* value = nullptr;
  if (document->is_object()) {
    auto found = document->find("ramMb");
    if (found == document->end()) return support::fail("missing field `ramMb`");
    value = &*found;
  } else if (document->is_array()) {
    if (document->size() != 1) {
      return support::fail("invalid length " + std::to_string(document->size()) +
                           ", expected struct Settings with 1 element");
    }
    value = &(*document)[0];
  } else {
    return support::fail(support::json_type_mismatch(*document, "struct Settings"));
  }
  auto ram = support::json_u32(*value);
  if (!ram) return support::fail(ram.error());
  return Settings{.ram_mb = *ram};
}

std::string settings_text(const Settings& settings) {
  support::OrderedJson record;
  record["ramMb"] = settings.ram_mb;
  return support::pretty(record);
}

std::uint32_t saved_ram(const std::filesystem::path& root) {
  auto bytes = support::read_file(root / "settings.json");
  if (!bytes) return default_ram_mb;
  auto settings = parse_settings(*bytes);
  if (!settings || !valid_ram_mb(settings->ram_mb)) return default_ram_mb;
  return settings->ram_mb;
}
}  // namespace runtime
