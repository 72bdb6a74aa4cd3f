// Semantic versions: the canonical text reads back to an equal version, and the order of the input's two lines
// is antisymmetric and total, and equal versions have the same text.
#include "fuzz_check.hpp"
#include "hub_update/semver.hpp"

using hub_update::Version;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  const auto cut = text.find('\n');
  const auto left = hub_update::without_v(text.substr(0, cut));
  const auto right = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  auto a = Version::parse(left);
  auto b = Version::parse(right);
  for (const auto* v : {&a, &b}) {
    if (!*v) continue;
    auto again = Version::parse((*v)->str());
    FUZZ_CHECK(again && *again == **v && again->str() == (*v)->str());
  }
  if (a && b) {
    FUZZ_CHECK((*a < *b) == (*b > *a));
    FUZZ_CHECK((*a == *b) == (*b == *a));
    FUZZ_CHECK((*a < *b) + (*a == *b) + (*a > *b) == 1);
    FUZZ_CHECK((*a == *b) == (a->str() == b->str()));
  }
  return 0;
}
