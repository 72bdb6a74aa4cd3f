// The strict JSON reader: an accepted document written out compactly reads back to the same value, with and
// without the duplicate check, and a rejected one always names its place; the ordered reader agrees.
#include "fuzz_check.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  auto strict = support::parse_json(text);
  auto lenient = support::parse_json(text, {.reject_duplicate_keys = false});
  auto ordered = support::parse_ordered_json(text);
  FUZZ_CHECK(strict.has_value() == ordered.has_value());
  if (strict) FUZZ_CHECK(lenient && *lenient == *strict);
  for (const auto* result : {&strict, &lenient}) {
    if (!*result) {
      FUZZ_CHECK(result->error().find(" at line ") != std::string::npos);
      continue;
    }
    auto again = support::parse_json(support::compact(**result), {.reject_duplicate_keys = false});
    FUZZ_CHECK(again && *again == **result);
  }
  if (ordered) FUZZ_CHECK(support::parse_ordered_json(support::compact(*ordered)));
  return 0;
}
