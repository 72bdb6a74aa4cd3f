// Mod pack manifests: an accepted manifest is written and read back unchanged, the rule set never
// misbehaves, and every refusal of the reader is the JSON reader's text with its place.
#include "fuzz_check.hpp"
#include "installer/mods/mod_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto manifest = installer::parse_mod_manifest(fuzz_text(data, size));
  if (!manifest) {
    FUZZ_CHECK(manifest.error().find(" at line ") != std::string::npos);
    return 0;
  }
  auto again = installer::parse_mod_manifest(installer::write_mod_manifest(*manifest));
  FUZZ_CHECK(again && *again == *manifest);
  (void)installer::validate_mod_manifest(*manifest);
  return 0;
}
