#include "installer/metadata/asset_index.hpp"

#include <simdjson.h>

#include "support/text.hpp"

namespace installer {
namespace {
namespace od = simdjson::ondemand;

// The name of an object member; with `name`, the member is read through.
bool member_name(simdjson::simdjson_result<od::field> member, od::field& field, std::string_view& name) {
  return !std::move(member).get(field) && !field.unescaped_key().get(name);
}

// A top-level member beside "objects": a scalar, read to its end so that the whole text is checked.
bool scalar(od::value value) {
  od::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case od::json_type::string: return !value.get_string().error();
    case od::json_type::number: return !value.get_double().error();
    case od::json_type::boolean: return !value.get_bool().error();
    case od::json_type::null: {
      bool null = false;
      return !value.is_null().get(null) && null;
    }
    default: return false;
  }
}

// Exactly a 40-digit hexadecimal "hash" and an unsigned integer "size", each once.
bool read_entry(od::value value, AssetEntry& entry) {
  od::object object;
  if (value.get_object().get(object)) return false;
  bool hash = false;
  bool size = false;
  for (auto member : object) {
    od::field field;
    std::string_view name;
    if (!member_name(member, field, name)) return false;
    if (name == "hash" && !hash) {
      std::string_view text;
      if (field.value().get_string().get(text) || !support::hex_digits(text, 40)) return false;
      entry.hash.assign(text);
      hash = true;
    } else if (name == "size" && !size) {
      if (field.value().get_uint64().get(entry.size)) return false;
      size = true;
    } else {
      return false;
    }
  }
  return hash && size;
}

std::optional<std::vector<AssetEntry>> read_objects(od::value value) {
  od::object object;
  if (value.get_object().get(object)) return std::nullopt;
  std::vector<AssetEntry> entries;
  std::string last;
  for (auto member : object) {
    od::field field;
    std::string_view name;
    if (!member_name(member, field, name) || (!entries.empty() && !(last < name))) return std::nullopt;
    last.assign(name);
    if (!read_entry(field.value(), entries.emplace_back())) return std::nullopt;
  }
  return entries;
}

}  // namespace

std::optional<std::vector<AssetEntry>> plain_asset_entries(std::string_view index_text) {
  // The strict reader has its own rules for these; the document path applies them.
  if (index_text.starts_with("\xEF\xBB\xBF") || index_text.find('\0') != std::string_view::npos) return std::nullopt;
  const simdjson::padded_string padded(index_text);
  od::parser parser;
  od::document document;
  od::object top;
  if (parser.iterate(padded).get(document) || document.get_object().get(top)) return std::nullopt;
  std::optional<std::vector<AssetEntry>> entries;
  for (auto member : top) {
    od::field field;
    std::string_view name;
    if (!member_name(member, field, name)) return std::nullopt;
    if (name != "objects") {
      if (!scalar(field.value())) return std::nullopt;
    } else if (entries || !(entries = read_objects(field.value()))) {
      return std::nullopt;
    }
  }
  // Nothing follows the top-level object.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
  return entries;
}

}  // namespace installer
