// The plain asset index reader: whatever it accepts, the document reader reads to the same hashes and sizes in
// key order.
#include "fuzz_check.hpp"
#include "installer/metadata/asset_index.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  const auto plain = installer::plain_asset_entries(text);
  if (!plain) return 0;
  auto document = support::parse_json(text, {.reject_duplicate_keys = false});
  FUZZ_CHECK(document && document->is_object() && (*document)["objects"].is_object());
  std::vector<installer::AssetEntry> read;
  for (const auto& [name, object] : (*document)["objects"].items()) {
    FUZZ_CHECK(object.size() == 2 && object["hash"].is_string() && object["size"].is_number_unsigned());
    read.push_back({object["hash"].get<std::string>(), object["size"].get<std::uint64_t>()});
  }
  FUZZ_CHECK(read == *plain);
  return 0;
}
