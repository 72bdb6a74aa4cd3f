#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace support {
using Json = nlohmann::json;                // sorted keys: normalised documents
using OrderedJson = nlohmann::ordered_json;  // declared order: records

struct JsonOptions {
  bool reject_duplicate_keys = true;
  std::size_t max_depth = 128;
};

// The one strict reader: one document, white space around it allowed, nothing after it.
// Errors read "<reason> at line N column M".
Result<Json> parse_json(std::string_view text, JsonOptions options = {});
Result<OrderedJson> parse_ordered_json(std::string_view text, JsonOptions options = {});

// Where a record reader found that a document does not fit its record: after a member's key (a key the record
// does not have), after a value (a value of the wrong type), or after the object a member is missing from.
enum class JsonPlace { key, value, end };
struct JsonMisfit {
  std::string reason;
  Json::json_pointer where = Json::json_pointer();
  JsonPlace place = JsonPlace::value;
};
template <typename T>
using JsonFit = std::expected<T, JsonMisfit>;

// The reader's text for a misfit found in the document `text`: "<reason> at line N column M".
std::string misfit_text(std::string_view text, const JsonMisfit& misfit);

// Compact form (no white space between tokens).
std::string compact(const OrderedJson& value);
std::string compact(const Json& value);
// Pretty form with a two-space indent and no final newline.
std::string pretty(const OrderedJson& value);
std::string pretty(const Json& value);

// Type-mismatch description for a value that should have been of `expected`, e.g.
// "invalid type: string \"4096\", expected u32".
std::string json_type_mismatch(const Json& value, std::string_view expected);

// Typed reads of one value; the error is the mismatch description ("expected u32", "a string", "a boolean").
Result<std::uint16_t> json_u16(const Json& value);
Result<std::uint32_t> json_u32(const Json& value);
Result<std::uint64_t> json_u64(const Json& value);
Result<std::string> json_string(const Json& value);
Result<bool> json_bool(const Json& value);
}  // namespace support
