#include "installer/brivel/manifest.hpp"

#include <array>
#include <functional>

#include "support/json.hpp"
#include "support/result.hpp"

namespace installer::brivel {
namespace {
using support::Json;
using support::JsonMisfit;
using support::JsonPlace;
// A member that does not fit; the place is relative to the member's value.
using Read = std::expected<void, JsonMisfit>;

Read misfit(std::string reason) { return std::unexpected(JsonMisfit{std::move(reason)}); }

Read read_string(const Json& value, std::string& out) {
  auto text = support::json_string(value);
  if (!text) return misfit(text.error());
  out = std::move(*text);
  return {};
}

Read read_optional_string(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  TRY(read_string(value, text));
  out = std::move(text);
  return {};
}

Read read_port(const Json& value, std::uint16_t& out) {
  auto port = support::json_u16(value);
  if (!port) return misfit(port.error());
  out = *port;
  return {};
}

Read read_expiry(const Json& value, std::uint64_t& out) {
  auto millis = support::json_u64(value);
  if (!millis) return misfit(millis.error());
  out = *millis;
  return {};
}

// Stops at the first entry that does not fit. The target then holds the entries before it, which
// does no harm because the callers drop the whole manifest on an error.
Read read_files(const Json& value, std::vector<ModEntry>& out) {
  if (!value.is_array()) return misfit(support::json_type_mismatch(value, "a sequence"));
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto entry = mod_entry_from_json(value[i]);
    if (!entry) {
      JsonMisfit inner = std::move(entry.error());
      // The index goes in front of the entry's own place: a misfit at /x inside entry 2 becomes
      // /2/x.
      inner.where = Json::json_pointer() / i / inner.where;
      return std::unexpected(std::move(inner));
    }
    out.push_back(std::move(*entry));
  }
  return {};
}

struct Member {
  // The key is a view, so it must refer to text that outlives the table, as the literals below do.
  std::string_view key;
  // Consulted for the object form alone; the array form needs a value in every position.
  bool required;
  std::function<Read(const Json&, ServerManifest&)> read;
};

// The record's members in record order (also the order of the array form).
const std::array<Member, 10>& members() {
  // Built once, on the first call. Moving a row changes which array position its member is read
  // from; port, for one, is taken from index 2. A further row also needs the array size raised
  // here and the count in from_array's message changed.
  static const std::array<Member, 10> table = {{
      {"slug", true, [](const Json& v, ServerManifest& m) { return read_string(v, m.slug); }},
      {"host", true, [](const Json& v, ServerManifest& m) { return read_string(v, m.host); }},
      {"port", true, [](const Json& v, ServerManifest& m) { return read_port(v, m.port); }},
      {"kind", true, [](const Json& v, ServerManifest& m) { return read_string(v, m.kind); }},
      {"minecraftVersion", true, [](const Json& v, ServerManifest& m) { return read_string(v, m.minecraft_version); }},
      {"loader", false, [](const Json& v, ServerManifest& m) { return read_optional_string(v, m.loader); }},
      {"loaderVersion", false,
       [](const Json& v, ServerManifest& m) { return read_optional_string(v, m.loader_version); }},
      {"version", true, [](const Json& v, ServerManifest& m) { return read_string(v, m.version); }},
      {"files", true, [](const Json& v, ServerManifest& m) { return read_files(v, m.files); }},
      {"expiresAt", true, [](const Json& v, ServerManifest& m) { return read_expiry(v, m.expires_at); }},
  }};
  return table;
}

// Reads one member's value found at `where` in the document.
Read read_member(const Member& member, const Json& value, ServerManifest& manifest, const Json::json_pointer& where) {
  auto read = member.read(value, manifest);
  // The outer place must stand on the left: /files joined with /2/x gives /files/2/x.
  if (!read) read.error().where = where / read.error().where;
  return read;
}

support::JsonFit<ServerManifest> from_object(const Json& object) {
  ServerManifest manifest;
  // The strict parser has already refused a repeated key.
  for (const auto& member : members()) {
    // The lookup goes from table to document, so keys the table does not name are passed over
    // without an error.
    auto found = object.find(member.key);
    // Absence is not judged yet. The second loop does that, so a value of the wrong type is
    // reported ahead of a missing member.
    if (found == object.end()) continue;
    if (auto read = read_member(member, *found, manifest, Json::json_pointer() / std::string(member.key)); !read)
      return std::unexpected(std::move(read.error()));
  }
  for (const auto& member : members()) {
    // The first gap in table order is the one reported: with slug and host both absent, the
    // message names slug.
    if (member.required && !object.contains(member.key))
      return std::unexpected(
          JsonMisfit{"missing field `" + std::string(member.key) + "`", Json::json_pointer(), JsonPlace::end});
  }
  return manifest;
}

support::JsonFit<ServerManifest> from_array(const Json& array) {
  // Checked before any indexing, because reading past the end of a const JSON array is undefined.
  // Optional members count too, so an array without a loader must hold null in that position.
  if (array.size() != members().size())
    return std::unexpected(JsonMisfit{"invalid length " + std::to_string(array.size()) +
                                          ", expected struct ServerManifest with 10 elements",
                                      Json::json_pointer(), JsonPlace::end});
  ServerManifest manifest;
  for (std::size_t i = 0; i < members().size(); ++i) {
    if (auto read = read_member(members()[i], array[i], manifest, Json::json_pointer() / i); !read)
      return std::unexpected(std::move(read.error()));
  }
  return manifest;
}

support::JsonFit<ServerManifest> from_json(const Json& value) {
  if (value.is_object()) return from_object(value);
  if (value.is_array()) return from_array(value);
  // The misfit keeps the default place, the document's root.
  return std::unexpected(JsonMisfit{support::json_type_mismatch(value, "struct ServerManifest")});
}
}  // namespace

support::Result<ServerManifest> parse_server_manifest(std::string_view text) {
  auto value = TRY(support::parse_json(text));
  auto manifest = from_json(value);
  if (!manifest) return support::fail(support::misfit_text(text, manifest.error()));
  return std::move(*manifest);
}
}  // namespace installer::brivel
