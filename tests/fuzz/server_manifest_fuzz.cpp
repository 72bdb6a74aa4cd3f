// Partner launch manifests: every refusal of the reader is the JSON reader's text with its place, and an accepted
// manifest reads back the same from its object form and from its array form.
#include "fuzz_check.hpp"
#include "installer/brivel/manifest.hpp"
#include "support/json.hpp"

namespace {
support::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? support::OrderedJson(*text) : support::OrderedJson(nullptr);
}

support::OrderedJson object_form(const installer::brivel::ServerManifest& m) {
  installer::ModManifest pack;
  pack.files = m.files;
  return {{"slug", m.slug},          {"host", m.host},
          {"port", m.port},          {"kind", m.kind},
          {"minecraftVersion", m.minecraft_version}, {"loader", optional_text(m.loader)},
          {"loaderVersion", optional_text(m.loader_version)}, {"version", m.version},
          {"files", installer::mod_manifest_json(pack)["files"]}, {"expiresAt", m.expires_at}};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  auto manifest = installer::brivel::parse_server_manifest(fuzz_text(data, size));
  if (!manifest) {
    FUZZ_CHECK(manifest.error().find(" at line ") != std::string::npos);
    return 0;
  }
  const support::OrderedJson object = object_form(*manifest);
  auto again = installer::brivel::parse_server_manifest(support::compact(object));
  FUZZ_CHECK(again && *again == *manifest);
  support::OrderedJson array = support::OrderedJson::array();
  for (const auto& [key, value] : object.items()) array.push_back(value);
  auto from_array = installer::brivel::parse_server_manifest(support::compact(array));
  FUZZ_CHECK(from_array && *from_array == *manifest);
  return 0;
}
