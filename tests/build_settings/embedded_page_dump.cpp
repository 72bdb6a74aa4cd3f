// Prints every file of an embedded page store, decompressed, each after a line "== <URL path>". Built by the
// page settings test together with the store's generated source.
#include <brotli/decode.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "platform/assets.hpp"

const platform::AssetStore& hub_page_store();

int main() {
  for (const platform::AssetEntry& entry : hub_page_store().entries()) {
    std::string bytes(entry.size, '\0');
    std::size_t size = bytes.size();
    if (BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size,
                                reinterpret_cast<std::uint8_t*>(bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != entry.size) {
      std::cerr << "cannot decompress " << entry.path << '\n';
      return 1;
    }
    std::cout << "== " << entry.path << '\n' << bytes << '\n';
  }
  return 0;
}
