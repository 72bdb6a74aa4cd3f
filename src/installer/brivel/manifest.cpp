#include "installer/brivel/manifest.hpp"

#include <array>
#include <functional>

#include "support/json.hpp"

namespace installer::brivel {
namespace {
using support::Json;
using support::Status;

Status read_string(const Json& value, std::string& out) {
  auto text = support::json_string(value);
  if (!text) return support::fail(text.error());
  out = std::move(*text);
  return {};
}

Status read_optional_string(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto read = read_string(value, text); !read) return read;
  out = std::move(text);
  return {};
}

Status read_port(const Json& value, std::uint16_t& out) {
  auto port = support::json_u16(value);
  if (!port) return support::fail(port.error());
  out = *port;
  return {};
}

Status read_expiry(const Json& value, std::uint64_t& out) {
  auto millis = support::json_u64(value);
  if (!millis) return support::fail(millis.error());
  out = *millis;
  return {};
}

Status read_files(const Json& value, std::vector<ModEntry>& out) {
  if (!value.is_array()) return support::fail(support::json_type_mismatch(value, "a sequence"));
  out.clear();
  for (const auto& item : value) {
    auto entry = mod_entry_from_json(item);
    if (!entry) return support::fail(entry.error());
    out.push_back(std::move(*entry));
  }
  return {};
}

struct Member {
  std::string_view key;
  bool required;
  std::function<Status(const Json&, ServerManifest&)> read;
};

// The record's members in record order (also the order of the array form).
const std::array<Member, 10>& members() {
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

support::Result<ServerManifest> from_object(const Json& object) {
  ServerManifest manifest;
  // The strict parser has already refused a repeated key.
  for (const auto& [key, value] : object.items()) {
    for (const auto& member : members()) {
      if (member.key != key) continue;
      if (auto read = member.read(value, manifest); !read) return support::fail(read.error());
    }
  }
  for (const auto& member : members()) {
    if (member.required && !object.contains(member.key))
      return support::fail("missing field `" + std::string(member.key) + "`");
  }
  return manifest;
}

support::Result<ServerManifest> from_array(const Json& array) {
  if (array.size() != members().size())
    return support::fail("invalid length " + std::to_string(array.size()) +
                         ", expected struct ServerManifest with 10 elements");
  ServerManifest manifest;
  for (std::size_t i = 0; i < members().size(); ++i) {
    if (auto read = members()[i].read(array[i], manifest); !read) return support::fail(read.error());
  }
  return manifest;
}
}  // namespace

support::Result<ServerManifest> parse_server_manifest(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) return support::fail(value.error());
  if (value->is_object()) return from_object(*value);
  if (value->is_array()) return from_array(*value);
  return support::fail(support::json_type_mismatch(*value, "struct ServerManifest"));
}
}  // namespace installer::brivel
