// The self-update manifest: whatever it offers is strictly newer than the running version, over an address
// the updater may request, and its version text reads back.
#include "fuzz_check.hpp"
#include "hub_update/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  static const auto running = *hub_update::Version::parse("0.1.60");
  auto offer = hub_update::read_manifest(fuzz_text(data, size), running);
  if (!offer || !*offer) return 0;
  auto offered = hub_update::Version::parse((*offer)->version);
  FUZZ_CHECK(offered && running < *offered);
  auto url = support::http::Url::parse((*offer)->url);
  FUZZ_CHECK(url && hub_update::address_allowed(*url));
  return 0;
}
