#include "installer/asset_index.hpp"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include "support/json.hpp"
#include "support/parallel.hpp"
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
      if (!named_) first_name_ = last_name_;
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
  const std::string& first_name() const { return first_name_; }
  const std::string& last_name() const { return last_name_; }

 private:
  enum class Field { none, hash, size };

  bool top_scalar() const { return depth_ == 1 && !in_objects_; }

  int depth_ = 0;
  bool in_objects_ = false;
  bool seen_objects_ = false;
  bool named_ = false;
  std::string first_name_;
  std::string last_name_;
  Field field_ = Field::none;
  bool seen_hash_ = false;
  bool seen_size_ = false;
  AssetEntry entry_;
};

std::optional<PlainIndex> read_plain(std::string_view text) {
  PlainIndex reader;
  try {
    if (!support::Json::sax_parse(text, &reader, support::Json::input_format_t::json, true, false))
      return std::nullopt;
  } catch (const nlohmann::detail::exception&) {
    return std::nullopt;
  }
  if (!reader.complete()) return std::nullopt;
  return reader;
}

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The comma at or after `from` that may separate two entries: it follows an entry's closing brace, which follows
// a value (a digit or a quote). One that lies inside a name or a value, or after the last entry, makes a piece
// fail to read or to follow the previous one, and the text is then read whole.
std::size_t cut_from(std::string_view text, std::size_t from) {
  for (std::size_t brace = text.find('}', from); brace != std::string_view::npos; brace = text.find('}', brace + 1)) {
    std::size_t value_end = brace;
    while (value_end > 0 && json_space(text[value_end - 1])) --value_end;
    if (value_end == 0) continue;
    const char last = text[value_end - 1];
    if (last != '"' && (last < '0' || last > '9')) continue;
    std::size_t comma = brace + 1;
    while (comma < text.size() && json_space(text[comma])) ++comma;
    if (comma < text.size() && text[comma] == ',') return comma;
  }
  return std::string_view::npos;
}

// Each piece made a whole index of its own: all but the first reopen "objects" where the previous one was cut,
// all but the last close it and the top-level object there. A piece reads as its part of the whole text does when
// the cut before it lies between two entries. The first piece starts where the text does, and a piece that reads
// ends just after an entry, so when every piece reads and holds a name, every cut lies between two entries.
std::vector<std::string> pieces_of(std::string_view text, std::size_t pieces) {
  std::vector<std::size_t> cuts;
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t from = std::max(text.size() * k / pieces, cuts.empty() ? 0 : cuts.back() + 1);
    const std::size_t cut = cut_from(text, from);
    if (cut == std::string_view::npos) break;
    cuts.push_back(cut);
  }
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : text.size();
    std::string piece = i == 0 ? std::string() : std::string(R"({"objects":{)");
    piece.append(text.substr(start, end - start));
    if (i < cuts.size()) piece.append("}}");
    texts.push_back(std::move(piece));
    start = end + 1;
  }
  return texts;
}

// The pieces read side by side; nothing when one of them does not read or the names do not ascend across a cut
// (a piece with no name never follows another, the empty name coming first).
std::optional<std::vector<AssetEntry>> read_in_pieces(const std::vector<std::string>& texts) {
  std::vector<std::optional<PlainIndex>> readers(texts.size());
  auto read = support::parallel_for(texts.size(), texts.size(), [&](std::size_t i) -> support::Status {
    readers[i] = read_plain(texts[i]);
    if (!readers[i]) return support::fail(std::string());
    return {};
  });
  if (!read) return std::nullopt;
  std::vector<AssetEntry> entries;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (i > 0 && !(readers[i - 1]->last_name() < readers[i]->first_name())) return std::nullopt;
    std::ranges::move(readers[i]->entries, std::back_inserter(entries));
  }
  return entries;
}

}  // namespace

std::optional<std::vector<AssetEntry>> plain_asset_entries(std::string_view index_text, std::size_t pieces) {
  // The strict reader has its own rules for these; the document path applies them.
  if (index_text.starts_with("\xEF\xBB\xBF") || index_text.find('\0') != std::string_view::npos) return std::nullopt;
  if (pieces > 1) {
    const auto texts = pieces_of(index_text, pieces);
    if (texts.size() > 1) {
      if (auto entries = read_in_pieces(texts)) return entries;
    }
  }
  auto reader = read_plain(index_text);
  if (!reader) return std::nullopt;
  return std::move(reader->entries);
}

std::optional<std::vector<AssetEntry>> plain_asset_entries(std::string_view index_text) {
  // Lexing is the cost of a large index; a piece of about 64 KiB is worth a thread.
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  return plain_asset_entries(index_text, std::clamp<std::size_t>(index_text.size() / (64 * 1024), 1, threads));
}

}  // namespace installer
