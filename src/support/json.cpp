/*
 * Reads JSON text strictly through nlohmann's SAX interface and reports failures by line and
 * column. parse_strict feeds the text through a counting iterator into StrictHandler, which builds
 * the document and adds depth and duplicate-key checks; the parser's own diagnostics are reworded
 * by reason_for and placed by at_position. One byte counter, a local of the calling function,
 * links iterator and handler. When a parsed document later does not fit a record, misfit_text
 * walks its text again with PlaceFinder to recover the position. The other public functions write
 * documents out and read single typed values.
 */
#include "support/json.hpp"

#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "support/err.hpp"

namespace support {
namespace {
// A byte iterator that records how far the lexer has read, so that checks made in SAX callbacks
// (duplicate keys, depth) can name their position.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // A default-built iterator has no counter, so incrementing it would write through a null
  // pointer.
  CountingIterator() = default;
  CountingIterator(const char* p, const char* begin, std::size_t* consumed)
      : p_(p), begin_(begin), consumed_(consumed) {}
  const char& operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *consumed_ = static_cast<std::size_t>(p_ - begin_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  const char* begin_ = nullptr;
  // Copies share this counter, so the count is kept whichever copy the parser advances.
  std::size_t* consumed_ = nullptr;
};

// Line (from 1) and column (bytes since the last line feed) after `consumed` bytes.
std::string at_position(std::string_view reason, std::string_view text, std::size_t consumed) {
  // The parser counts its attempt to read past the end as one more byte, so a position can be
  // size() + 1.
  consumed = std::min(consumed, text.size());
  std::string_view prefix = text.substr(0, consumed);
  std::size_t line = 1;
  for (char c : prefix) line += c == '\n';
  std::size_t last_break = prefix.rfind('\n');
  std::size_t column = last_break == std::string_view::npos ? consumed : consumed - last_break - 1;
  return err::json(reason, line, column);
}

// Skips back over JSON white space only; '\0' means that nothing else stands before `end`.
char last_significant_before(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  while (end > 0) {
    char c = text[end - 1];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    --end;
  }
  return '\0';
}

// Bytes that can occur in a number or in true, false and null; token_start and PlaceFinder use
// this to find where such a token ends.
bool is_word_byte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

// Where the token that ends after `end` bytes begins (a string, a number or literal, or one byte).
std::size_t token_start(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  if (end == 0) return 0;
  std::size_t i = end - 1;
  if (text[i] == '"' && i > 0) {
    while (i > 0) {
      --i;
      if (text[i] != '"') continue;
      // A quote after an odd number of backslashes is escaped and belongs to the string. In "a\"b"
      // the inner quote has one backslash and is passed over; the search goes on to the quote at
      // index 0.
      std::size_t backslashes = 0;
      while (i > backslashes && text[i - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return i;
    }
    return 0;
  }
  if (is_word_byte(text[i])) {
    while (i > 0 && is_word_byte(text[i - 1])) --i;
  }
  return i;
}

// Translates the parser's own diagnostic into the reader's reason; `start` is where the failing token begins.
std::string reason_for(const std::string& what, std::string_view text, std::size_t start) {
  // The tests run from specific to general, and their order matters: "while parsing object" is
  // also contained in the messages about object keys and separators, so those must be tested
  // first.
  auto has = [&](std::string_view part) { return what.find(part) != std::string::npos; };
  // The byte before the failing token tells closing brackets after commas from other misplaced tokens.
  char before = last_significant_before(text, start);
  // "01": the parser reads "0" as a whole number and then meets "1".
  std::string_view token = text.substr(std::min(start, text.size()));
  if (token.starts_with('-')) token.remove_prefix(1);
  bool leading_zero = token.starts_with('0');
  if (has("number overflow")) return "number out of range";
  if (has("; expected end of input")) {
    // For "01" the failing token reaches back to the "0", which makes it an invalid number; for "1
    // 2" the token is "2", so it counts as trailing characters.
    return has("unexpected number literal") && leading_zero ? "invalid number" : "trailing characters";
  }
  if (has("invalid string: control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("missing closing quote")) return "EOF while parsing a string";
  if (has("after backslash") || has("4 hex digits")) return "invalid escape";
  if (has("surrogate")) return "lone leading surrogate in hex escape";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("invalid number")) return "invalid number";
  if (has("invalid literal")) {
    // `start` is where reading stopped: inside true/false/null, or a byte that begins no value.
    if (start >= text.size()) return "EOF while parsing a value";
    // Goes back to the first letter of the word: "trux" stops at the "x" but is judged by its "t"
    // and gives "expected ident", while a lone "x" gives "expected value".
    std::size_t first = start;
    while (first > 0 && text[first - 1] >= 'a' && text[first - 1] <= 'z') --first;
    char c = text[first];
    return c == 't' || c == 'f' || c == 'n' ? "expected ident" : "expected value";
  }
  if (has("unexpected end of input")) {
    if (has("while parsing object")) return "EOF while parsing an object";
    if (has("while parsing array")) return "EOF while parsing a list";
    // The message does not name the container here, so the last byte that is not white space tells
    // whether one had just been opened.
    char last = last_significant_before(text, text.size());
    if (last == '[') return "EOF while parsing a list";
    if (last == '{') return "EOF while parsing an object";
    return "EOF while parsing a value";
  }
  // In {"a":1,} the parser wants a key and meets the bracket; the comma before it makes this a
  // trailing comma.
  if (has("while parsing object key")) return before == ',' ? "trailing comma" : "key must be a string";
  if (has("while parsing object separator")) return "expected `:`";
  if (has("while parsing object")) return "expected `,` or `}`";
  if (has("while parsing array")) return "expected `,` or `]`";
  if ((has("unexpected ']'") || has("unexpected '}'")) && before == ',') return "trailing comma";
  return "expected value";
}

// Builds the document through the base class and stops the parse by returning false. The base
// methods are not virtual: these replace them because sax_parse is a template over the handler's
// type, so the handler must be passed as a StrictHandler pointer.
template <typename J>
class StrictHandler : public nlohmann::detail::json_sax_dom_parser<J> {
  using Base = nlohmann::detail::json_sax_dom_parser<J>;

 public:
  StrictHandler(J& result, std::string_view text, const std::size_t& consumed, JsonOptions options)
      : Base(result, false), text_(text), consumed_(consumed), options_(options) {}

  bool start_object(std::size_t size) {
    if (!enter()) return false;
    // Pushed only after enter() has accepted the depth; end_object pops it again.
    keys_.emplace_back();
    return Base::start_object(size);
  }
  bool end_object() {
    keys_.pop_back();
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t size) {
    if (!enter()) return false;
    // An array has no keys, but its empty set keeps the stack in step with the nesting, so
    // keys_.back() belongs to the innermost open container.
    keys_.emplace_back();
    return Base::start_array(size);
  }
  bool end_array() {
    keys_.pop_back();
    --depth_;
    return Base::end_array();
  }
  bool key(typename J::string_t& name) {
    // With the option off nothing is inserted. In {"a":1,"a":2} the second insert fails once its
    // closing quote has been read, so the error names column 10.
    if (options_.reject_duplicate_keys && !keys_.back().insert(name).second) {
      return refuse("duplicate field `" + name + "`");
    }
    return Base::key(name);
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The first error recorded is the one reported.
    if (!error_.empty()) return false;
    // "; expected end of input" closes a message about a misplaced token, while "unexpected end of
    // input; expected ..." means that the text ran out. The semicolon in the second search tells
    // the two apart.
    std::string what = ex.what();
    // A misplaced token is reported at its first byte, a malformed one where reading stopped.
    bool misplaced = what.find(" - unexpected ") != std::string::npos && what.find("end of input;") == std::string::npos;
    std::size_t start = token_start(text_, position);
    bool literal = what.find("invalid literal") != std::string::npos;
    // For a bad literal the last byte read matters, not the token's start; at the end of the text
    // position - 1 equals size(), which reason_for reads as EOF.
    std::string reason = reason_for(what, text_, literal ? position - 1 : start);
    // The parser calls the second digit of "01" misplaced, yet as a malformed number it is
    // reported where reading stopped, at column 2.
    if (reason == "invalid number") misplaced = false;
    error_ = at_position(reason, text_, misplaced ? start + 1 : position);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    // With the default max_depth of 128, the 128th nested container is accepted and the 129th
    // refused.
    if (++depth_ > options_.max_depth) return refuse("recursion limit exceeded");
    return true;
  }
  bool refuse(std::string reason) {
    error_ = at_position(reason, text_, consumed_);
    return false;
  }

  std::string_view text_;
  // A reference, because the count changes while the parser runs.
  const std::size_t& consumed_;
  JsonOptions options_;
  std::size_t depth_ = 0;
  std::vector<std::set<std::string>> keys_;
  std::string error_;
};

// Shared by the sorted and the ordered document type. Failures come back as an error with a
// position, and a partly built result is not returned.
template <typename J>
Result<J> parse_strict(std::string_view text, JsonOptions options) {
  // The parser would skip a byte order mark silently; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail(at_position("expected value", text, 1));
  J result;
  std::size_t consumed = 0;
  StrictHandler<J> handler(result, text, consumed, options);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), &consumed);
  bool ok = false;
  try {
    // `true` demands the end of the input after the value; `false` refuses comments.
    ok = J::sax_parse(first, last, &handler, J::input_format_t::json, true, false);
  } catch (const nlohmann::detail::exception& ex) {
    // An exception from the library during reading becomes an error in the same form, placed at
    // the last byte read.
    return fail(at_position(reason_for(ex.what(), text, token_start(text, consumed)), text, consumed));
  }
  if (!ok) return fail(handler.error().empty() ? at_position("expected value", text, consumed) : handler.error());
  // The parser takes a NUL byte outside a string for the end of the input: what follows is trailing.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) return fail(at_position("trailing characters", text, nul + 1));
  return result;
}

// Walks a document and notes how far reading had come when it reached one place of one member.
class PlaceFinder : public nlohmann::json_sax<Json> {
 public:
  // Keeps references to the misfit and the counter and a view of the text, so all three must
  // outlive the walk.
  PlaceFinder(const JsonMisfit& misfit, std::string_view text, const std::size_t& consumed)
      : misfit_(misfit), text_(text), consumed_(consumed) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return number(); }
  bool number_unsigned(number_unsigned_t) override { return number(); }
  bool number_float(number_float_t, const string_t&) override { return number(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    // A member's key stays on the path until the next key replaces it or the object ends.
    if (frames_.back().keyed) at_.pop_back();
    frames_.back().keyed = true;
    at_.push_back(name);
    return !reached(JsonPlace::key);
  }
  bool end_object() override {
    // With the last key removed the path names the object itself, so a missing member is placed
    // just after the closing brace. closed() then tests the same path as a value.
    if (frames_.back().keyed) at_.pop_back();
    frames_.pop_back();
    if (reached(JsonPlace::end)) return false;
    return closed();
  }
  bool end_array() override {
    frames_.pop_back();
    return closed();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  std::optional<std::size_t> found;

 private:
  struct Frame {
    bool array = false;
    bool keyed = false;
    // Index of the next element; used for arrays only.
    std::size_t next = 0;
  };

  // An array element adds its index to the path, and closed() takes it off. For {"a":[5,6]} the 6
  // is visited as /a/1. Object members need nothing here, since key() has already added their
  // name.
  void enter_value() {
    if (!frames_.empty() && frames_.back().array) at_.push_back(std::to_string(frames_.back().next++));
  }
  // Returning false ends the walk once the place is found.
  bool closed() {
    if (reached(JsonPlace::value)) return false;
    if (!frames_.empty() && frames_.back().array) at_.pop_back();
    return true;
  }
  bool scalar() {
    enter_value();
    return closed();
  }
  // The lexer has read one byte past a number (unless the text ended); the number ends before it.
  bool number() {
    // In {"n":12} the lexer has read the closing brace, 8 bytes, when it reports 12, so the place
    // is 7. When the text is just 12, the last byte read is a digit and nothing is subtracted.
    enter_value();
    lookahead_ = consumed_ > 0 && consumed_ <= text_.size() && !is_word_byte(text_[consumed_ - 1]);
    const bool go_on = closed();
    // Valid for this number only; later places must use the full count.
    lookahead_ = false;
    return go_on;
  }
  bool open(bool array) {
    enter_value();
    frames_.push_back({.array = array});
    return true;
  }
  bool reached(JsonPlace place) {
    // Both the kind of place and the path must match, since a key and its value share one path.
    if (place != misfit_.place || at_ != misfit_.where) return false;
    found = consumed_ - (lookahead_ ? 1 : 0);
    return true;
  }

  const JsonMisfit& misfit_;
  std::string_view text_;
  const std::size_t& consumed_;
  bool lookahead_ = false;
  std::vector<Frame> frames_;
  Json::json_pointer at_;
};

// Shortest form that reads back to the same value, always with a decimal point (4096.0, 4096.5).
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation writes out all the zeros: the largest double has 309 digits before the point,
  // and the smallest needs over 320 places after it.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // 4096.0 is printed as "4096" and gets its ".0" back, so that it does not look like an integer.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The JSON-quoted form of a string, as a mismatch description shows it.
std::string quoted(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

// "u32", "i64" and the like: an integer of the wrong range is a wrong value, not a wrong type.
bool integer_expectation(std::string_view expected) {
  // "u32" passes; "a string" and a lone "u" do not.
  return expected.size() >= 2 && (expected[0] == 'u' || expected[0] == 'i') &&
         expected.find_first_not_of("0123456789", 1) == std::string_view::npos;
}
}  // namespace

Result<Json> parse_json(std::string_view text, JsonOptions options) { return parse_strict<Json>(text, options); }

std::string misfit_text(std::string_view text, const JsonMisfit& misfit) {
  std::size_t consumed = 0;
  PlaceFinder finder(misfit, text, consumed);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), &consumed);
  // The return value is not used, because finding the place also stops the parse with false.
  // Nothing after the first value is read.
  Json::sax_parse(first, last, &finder, Json::input_format_t::json, false, false);
  // A place that was not met is reported at the end of the text.
  return at_position(misfit.reason, text, finder.found.value_or(text.size()));
}
Result<OrderedJson> parse_ordered_json(std::string_view text, JsonOptions options) {
  return parse_strict<OrderedJson>(text, options);
}

// Here and in the three functions below, `replace` writes U+FFFD for invalid UTF-8, where the
// library's default would throw.
std::string compact(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string pretty(const OrderedJson& value) { return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace); }
std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }


std::string json_type_mismatch(const Json& value, std::string_view expected) {
  std::string tail = ", expected " + std::string(expected);
  // 70000 read as u16 gives "invalid value: integer `70000`, expected u16"; 5 read as a string
  // gives "invalid type: integer `5`, expected a string".
  const char* integer = integer_expectation(expected) ? "invalid value: integer `" : "invalid type: integer `";
  switch (value.type()) {
    case Json::value_t::null:
      return "invalid type: null" + tail;
    case Json::value_t::boolean:
      return std::string("invalid type: boolean `") + (value.get<bool>() ? "true" : "false") + "`" + tail;
    case Json::value_t::number_unsigned:
      return integer + std::to_string(value.get<std::uint64_t>()) + "`" + tail;
    case Json::value_t::number_integer:
      return integer + std::to_string(value.get<std::int64_t>()) + "`" + tail;
    case Json::value_t::number_float:
      return "invalid type: floating point `" + float_text(value.get<double>()) + "`" + tail;
    case Json::value_t::string:
      return "invalid type: string " + quoted(value.get_ref<const std::string&>()) + tail;
    case Json::value_t::array:
      return "invalid type: sequence" + tail;
    case Json::value_t::object:
      return "invalid type: map" + tail;
    // Reached by the library's remaining kinds, such as binary, which JSON text does not produce.
    default:
      return "invalid type: byte array" + tail;
  }
}

Result<std::uint16_t> json_u16(const Json& value) {
  // is_number_integer holds for signed and unsigned integers but not for 5.0. An unsigned value
  // above INT64_MAX turns negative in the conversion, 18446744073709551615 into -1, and so fails
  // the lower bound.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT16_MAX) {
    return static_cast<std::uint16_t>(value.get<std::int64_t>());
  }
  return fail(json_type_mismatch(value, "u16"));
}

Result<std::uint32_t> json_u32(const Json& value) {
  // "-0" arrives as a signed zero integer.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return fail(json_type_mismatch(value, "u32"));
}

Result<std::uint64_t> json_u64(const Json& value) {
  // The unsigned kind is tested first, because 9223372036854775808 would look negative as int64_t
  // although it fits. Only a signed integer needs the check against zero.
  if (value.is_number_integer() && (value.is_number_unsigned() || value.get<std::int64_t>() >= 0)) {
    return value.get<std::uint64_t>();
  }
  return fail(json_type_mismatch(value, "u64"));
}

Result<std::string> json_string(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return fail(json_type_mismatch(value, "a string"));
}

Result<bool> json_bool(const Json& value) {
  // No conversion takes place: 0, 1 and "true" are mismatches.
  if (value.is_boolean()) return value.get<bool>();
  return fail(json_type_mismatch(value, "a boolean"));
}
}  // namespace support
