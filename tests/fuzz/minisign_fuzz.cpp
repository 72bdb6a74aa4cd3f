// Minisign key and signature texts from outside: parsing never misbehaves, and nothing verifies against a
// message and key that were not signed.
#include "fuzz_check.hpp"
#include "support/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  if (auto key = support::minisign::parse_public_key(text)) FUZZ_CHECK(key->key.size() == 32);
  auto signature = support::minisign::parse_signature(text);
  if (!signature) return 0;
  FUZZ_CHECK(signature->signature.size() == 64 && signature->global_signature.size() == 64);
  (void)support::minisign::signed_version(signature->trusted_comment);
  // A key of zeros was never used to sign anything the fuzzer can produce.
  support::minisign::PublicKey key{.id = signature->key_id, .key = std::string(32, '\0')};
  FUZZ_CHECK(!support::minisign::verify(key, *signature, text));
  return 0;
}
