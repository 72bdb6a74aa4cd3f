#include "installer/asset_index.hpp"

#include <utility>

#include "support/json.hpp"
#include "support/text.hpp"

namespace installer {
namespace {

// Accepts only the plain shape; every callback that sees anything else stops the parse.
class PlainIndex : public nlohmann::json_sax<support::Json> {
 public:
  std::vector<AssetEntry> entries;

  bool null() override { return top_scalar(); }
  bool boolean(bool) override { return top_scalar(); }
  bool number_integer(number_integer_t) override { return top_scalar(); }
  bool number_float(number_float_t, const string_t&) override { return top_scalar(); }
  bool binary(binary_t&) override { return false; }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1) return top_scalar();
    if (depth_ != 3 || field_ != Field::size || seen_size_) return false;
    seen_size_ = true;
    entry_.size = value;
    return true;
  }
  bool string(string_t& value) override {
    if (depth_ == 1) return top_scalar();
    if (depth_ != 3 || field_ != Field::hash || seen_hash_ || !support::hex_digits(value, 40)) return false;
    seen_hash_ = true;
    entry_.hash.assign(value);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0 || (depth_ == 1 && in_objects_) || (depth_ == 2 && in_objects_)) {
      ++depth_;
      return true;
    }
    return false;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      in_objects_ = name == "objects";
      if (in_objects_ && seen_objects_) return false;
      seen_objects_ = seen_objects_ || in_objects_;
      return true;
    }
    if (depth_ == 2) {
      if (named_ && !(last_name_ < name)) return false;
      // Copied: the parser's own buffer keeps its capacity for the next token.
      last_name_.assign(name);
      named_ = true;
      return true;
    }
    if (name == "hash") {
      field_ = Field::hash;
    } else if (name == "size") {
      field_ = Field::size;
    } else {
      return false;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 2) {
      if (!seen_hash_ || !seen_size_) return false;
      entries.push_back(std::exchange(entry_, {}));
      seen_hash_ = seen_size_ = false;
      field_ = Field::none;
    } else if (depth_ == 1) {
      in_objects_ = false;
    }
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool complete() const { return seen_objects_ && depth_ == 0; }

 private:
  enum class Field { none, hash, size };

  bool top_scalar() const { return depth_ == 1 && !in_objects_; }

  int depth_ = 0;
  bool in_objects_ = false;
  bool seen_objects_ = false;
  bool named_ = false;
  std::string last_name_;
  Field field_ = Field::none;
  bool seen_hash_ = false;
  bool seen_size_ = false;
  AssetEntry entry_;
};

}  // namespace

std::optional<std::vector<AssetEntry>> plain_asset_entries(std::string_view index_text) {
  // The strict reader has its own rules for these; the document path applies them.
  if (index_text.starts_with("\xEF\xBB\xBF") || index_text.find('\0') != std::string_view::npos) return std::nullopt;
  PlainIndex reader;
  bool read = false;
  try {
    read = support::Json::sax_parse(index_text, &reader, support::Json::input_format_t::json, true, false);
  } catch (const nlohmann::detail::exception&) {
    return std::nullopt;
  }
  if (!read || !reader.complete()) return std::nullopt;
  return std::move(reader.entries);
}

}  // namespace installer
