// The plain asset index reader: read in pieces side by side it gives exactly what reading the text whole gives,
// and whatever it accepts, the document reader reads to the same hashes and sizes in key order.
#include "fuzz_check.hpp"
#include "installer/asset_index.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  const auto whole = installer::plain_asset_entries(text, 1);
  for (std::size_t pieces : {2, 3, 8}) {
    const auto cut = installer::plain_asset_entries(text, pieces);
    FUZZ_CHECK(cut.has_value() == whole.has_value());
    if (whole) FUZZ_CHECK(*cut == *whole);
  }
  if (!whole) return 0;
  auto document = support::parse_json(text, {.reject_duplicate_keys = false});
  FUZZ_CHECK(document && document->is_object() && (*document)["objects"].is_object());
  std::vector<installer::AssetEntry> read;
  for (const auto& [name, object] : (*document)["objects"].items()) {
    FUZZ_CHECK(object.size() == 2 && object["hash"].is_string() && object["size"].is_number_unsigned());
    read.push_back({object["hash"].get<std::string>(), object["size"].get<std::uint64_t>()});
  }
  FUZZ_CHECK(read == *whole);
  return 0;
}
