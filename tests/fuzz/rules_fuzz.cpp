// Version document rules and library coordinates: a coordinate's path never climbs (no ".." segment) and ends in
// ".jar"; rules and argument lists of any document are evaluated without misbehaving.
#include "fuzz_check.hpp"
#include "installer/metadata/rules.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  if (auto path = installer::coordinate(text)) {
    FUZZ_CHECK(path->ends_with(".jar"));
    FUZZ_CHECK(("/" + *path + "/").find("/../") == std::string::npos);
  }
  auto document = support::parse_json(text, {.reject_duplicate_keys = false});
  if (!document) return 0;
  (void)installer::rules(*document, "14.5");
  for (const char* list : {"jvm", "game"}) (void)installer::launch_arguments(*document, list, "14.5");
  return 0;
}
