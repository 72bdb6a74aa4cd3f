// Strict Base64: whatever decodes encodes back to exactly the same text.
#include "fuzz_check.hpp"
#include "support/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  auto decoded = support::base64_decode(text);
  if (decoded) {
    FUZZ_CHECK(support::base64_encode(*decoded) == text);
  } else {
    FUZZ_CHECK(!decoded.error().empty());
  }
  return 0;
}
