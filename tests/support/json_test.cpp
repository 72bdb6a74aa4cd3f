/*
 * Pins the behaviour of the JSON support code, mainly the strict reader and the exact wording and
 * position of its errors. Tables of short documents give either acceptance or a full message, so
 * the line and column rules are tested along with the fault. Further tests cover NUL bytes,
 * nesting depth, key order, the writers, and the typed reads that turn a parsed value into a
 * number, string or boolean. The misfit tests take a second path: they find a member's position in
 * the text again from its JSON pointer.
 */
#include <gtest/gtest.h>

#include "support/json.hpp"

namespace {
// The text is a C string and ends at its first NUL, so documents that contain one have their own
// test below.
struct ParseCase {
  const char* text;
  const char* error;  // nullptr: the document is accepted
};

class StrictReaderTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrictReaderTest, AcceptsOrNamesTheFaultAndItsPosition) {
  const ParseCase& c = GetParam();
  auto parsed = support::parse_json(c.text);
  if (c.error) {
    ASSERT_FALSE(parsed) << "accepted: " << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  } else {
    EXPECT_TRUE(parsed) << parsed.error();
  }
}

// Lines start at 1 and columns count bytes up to the one where the fault is seen. In the first row
// the second `ramMb` key fills columns 12 to 18, and its closing quote gives 18. At the end of
// input the column is that of the last byte read, or 0 for an empty text. A newline resets the
// column to 0, as the control character row shows. Equal keys in different objects are no
// duplicates.
INSTANTIATE_TEST_SUITE_P(Table, StrictReaderTest, ::testing::Values(
    ParseCase{R"({"ramMb":1,"ramMb":2})", "duplicate field `ramMb` at line 1 column 18"},
    ParseCase{"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate field `a` at line 3 column 5"},
    ParseCase{R"({"a":{"a":1},"b":{"a":2}})", nullptr},
    ParseCase{R"([{"a":1},{"a":2}])", nullptr},
    ParseCase{"", "EOF while parsing a value at line 1 column 0"},
    ParseCase{"   ", "EOF while parsing a value at line 1 column 3"},
    ParseCase{R"({"a":)", "EOF while parsing a value at line 1 column 5"},
    ParseCase{"[", "EOF while parsing a list at line 1 column 1"},
    ParseCase{"{", "EOF while parsing an object at line 1 column 1"},
    ParseCase{"[1,", "EOF while parsing a value at line 1 column 3"},
    ParseCase{R"("abc)", "EOF while parsing a string at line 1 column 4"},
    ParseCase{"{} x", "trailing characters at line 1 column 4"},
    ParseCase{"{}{}", "trailing characters at line 1 column 3"},
    ParseCase{"{\"a\":1}\n\n  x", "trailing characters at line 3 column 3"},
    ParseCase{" {\"a\":1} \n", nullptr},
    ParseCase{"x", "expected value at line 1 column 1"},
    ParseCase{R"({"a":})", "expected value at line 1 column 6"},
    ParseCase{"tru", "EOF while parsing a value at line 1 column 3"},
    ParseCase{"trux", "expected ident at line 1 column 4"},
    ParseCase{R"({"a":nul})", "expected ident at line 1 column 9"},
    ParseCase{R"({"a":x})", "expected value at line 1 column 6"},
    ParseCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
    ParseCase{R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
    ParseCase{"[1,]", "trailing comma at line 1 column 4"},
    ParseCase{R"({"a":1,})", "trailing comma at line 1 column 8"},
    ParseCase{R"({"a" 1})", "expected `:` at line 1 column 6"},
    ParseCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
    ParseCase{R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
    ParseCase{"{1:2}", "key must be a string at line 1 column 2"},
    ParseCase{R"("a\qb")", "invalid escape at line 1 column 4"},
    ParseCase{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    ParseCase{"01", "invalid number at line 1 column 2"},
    ParseCase{"1e999", "number out of range at line 1 column 5"},
    ParseCase{R"("\u0041\u00e9")", nullptr},
    ParseCase{"-0", nullptr},
    ParseCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    ParseCase{"18446744073709551616", nullptr}));

// The parser itself stops at a NUL byte; the reader must not.
TEST(StrictReader, ANulByteAfterTheValueIsTrailing) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after a NUL, which a plain literal would drop on conversion. The
  // NUL counts as a column: in "[1] " it follows four bytes and is reported at 5.
  for (const auto& [text, error] : {std::pair{"{}\0{\"evil\":1}"s, "trailing characters at line 1 column 3"},
                                    std::pair{"[1] \0"s, "trailing characters at line 1 column 5"},
                                    std::pair{"{}\n\0"s, "trailing characters at line 2 column 1"}}) {
    // The rule must hold with and without the duplicate check, and the ordered reader below has to
    // give the same text.
    for (bool duplicates : {true, false}) {
      auto parsed = support::parse_json(text, {.reject_duplicate_keys = duplicates});
      ASSERT_FALSE(parsed) << "accepted a document with a NUL byte after it";
      EXPECT_EQ(parsed.error(), error);
    }
    auto ordered = support::parse_ordered_json(text);
    ASSERT_FALSE(ordered);
    EXPECT_EQ(ordered.error(), error);
  }
  auto inside = support::parse_json("\"a\0b\""s);
  ASSERT_FALSE(inside);
  // Inside a string a NUL is a control character, not trailing text. The comparison stops at the
  // prefix, so the position is left open.
  EXPECT_TRUE(inside.error().starts_with("control character")) << inside.error();
}

// `where` is a JSON pointer to the member, `place` selects which spot of it to report, and
// `position` is the rest of the message after "line ".
struct MisfitCase {
  const char* text;
  const char* where;
  support::JsonPlace place;
  const char* position;
};

class MisfitPlace : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(MisfitPlace, NamesTheLineAndColumnOfTheMember) {
  const auto& c = GetParam();
  const support::JsonMisfit misfit{"reason", support::Json::json_pointer(c.where), c.place};
  EXPECT_EQ(support::misfit_text(c.text, misfit), std::string("reason at line ") + c.position);
}

// A key or value is reported at its last byte: the `sha1` key ends with its quote at column 8 and
// its value at 13. `end` means the closing bracket of the container. In the rows with two `b` keys
// the nested one must be passed over, giving 16 and not 9. The last text stops right after -25, so
// a number has to end with the input too.
INSTANTIATE_TEST_SUITE_P(Table, MisfitPlace, ::testing::Values(
    MisfitCase{"{\n  \"a\": 1,\n  \"sha1\": \"x\"\n}", "/sha1", support::JsonPlace::key, "3 column 8"},
    MisfitCase{"{\n  \"a\": 1,\n  \"sha1\": \"x\"\n}", "/sha1", support::JsonPlace::value, "3 column 13"},
    MisfitCase{"{\n  \"a\": 1,\n  \"sha1\": \"x\"\n}", "", support::JsonPlace::end, "4 column 1"},
    MisfitCase{R"({"files":[{"a":1},{"b":{"c":[]}}]})", "/files/1/b", support::JsonPlace::value, "1 column 31"},
    MisfitCase{R"({"files":[{"a":1},{"b":{"c":[]}}]})", "/files/0", support::JsonPlace::end, "1 column 17"},
    MisfitCase{R"({"a":{"b":1},"b":2})", "/b", support::JsonPlace::key, "1 column 16"},
    MisfitCase{R"({"a":{"b":1},"b":2})", "/b", support::JsonPlace::value, "1 column 18"},
    MisfitCase{R"({"a":{"b":1},"b":-25)", "/b", support::JsonPlace::value, "1 column 20"}));

TEST(StrictReader, DuplicateKeysAreKeptLastWhenAllowed) {
  auto parsed = support::parse_json(R"({"a":1,"a":2})", {.reject_duplicate_keys = false});
  ASSERT_TRUE(parsed) << parsed.error();
  // Both keys are accepted and the later value replaces the earlier one.
  EXPECT_EQ((*parsed)["a"], 2);
}

TEST(StrictReader, DepthLimitCountsNestedContainers) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The default limit is inclusive: 128 open brackets pass, and the 129th is refused at its own
  // column.
  EXPECT_TRUE(support::parse_json(nested(128)));
  auto too_deep = support::parse_json(nested(129));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 129");
  // Objects and arrays count alike. The two objects use up the depth of 2, so the array that opens
  // at column 11 is one too many.
  auto custom = support::parse_json(R"({"a":{"b":[]}})", {.max_depth = 2});
  ASSERT_FALSE(custom);
  EXPECT_EQ(custom.error(), "recursion limit exceeded at line 1 column 11");
}

TEST(StrictReader, OrderedReaderKeepsDocumentOrder) {
  auto parsed = support::parse_ordered_json(R"({"b":1,"a":{"z":true,"y":null}})");
  ASSERT_TRUE(parsed) << parsed.error();
  // The ordered reader gives back the keys as written, while the plain one sorts them at each
  // level. Output whose key order matters therefore needs the ordered type.
  EXPECT_EQ(support::compact(*parsed), R"({"b":1,"a":{"z":true,"y":null}})");
  auto sorted = support::parse_json(R"({"b":1,"a":{"z":true,"y":null}})");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(support::compact(*sorted), R"({"a":{"y":null,"z":true},"b":1})");
}

TEST(JsonWriters, PrettyUsesTwoSpacesAndNoFinalNewline) {
  support::OrderedJson record = {{"ramMb", 4096}};
  EXPECT_EQ(support::pretty(record), "{\n  \"ramMb\": 4096\n}");
  // `b` comes before `a` to show that the writer keeps the order of insertion. Array elements get
  // a line each and two more spaces.
  support::OrderedJson nested = {{"b", support::OrderedJson::array({1, "x"})}, {"a", nullptr}};
  EXPECT_EQ(support::pretty(nested), "{\n  \"b\": [\n    1,\n    \"x\"\n  ],\n  \"a\": null\n}");
  EXPECT_EQ(support::compact(nested), R"({"b":[1,"x"],"a":null})");
}

TEST(JsonWriters, CompactKeepsNonAsciiTextUnescaped) {
  support::OrderedJson record = {{"phase", "Nedostupné – ·"}};
  EXPECT_EQ(support::compact(record), "{\"phase\":\"Nedostupné – ·\"}");
}

struct MismatchCase {
  const char* document;
  const char* expected;
  const char* text;
};

class MismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(MismatchTest, DescribesValueAndExpectation) {
  const MismatchCase& c = GetParam();
  auto value = support::parse_json(c.document);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(support::json_type_mismatch(*value, c.expected), c.text);
}

// An integer set against an integer type is an invalid value, as with -512 for u32, but against a
// string or boolean it is an invalid type. A number written with a decimal point is floating even
// when whole, so 4096.0 is refused and keeps its ".0" in the text. Quotes inside a string are
// escaped again.
INSTANTIATE_TEST_SUITE_P(Table, MismatchTest, ::testing::Values(
    MismatchCase{R"("4096")", "u32", R"(invalid type: string "4096", expected u32)"},
    MismatchCase{R"("a\"b")", "u32", R"(invalid type: string "a\"b", expected u32)"},
    MismatchCase{"4096.5", "u32", "invalid type: floating point `4096.5`, expected u32"},
    MismatchCase{"4096.0", "u32", "invalid type: floating point `4096.0`, expected u32"},
    MismatchCase{"-512", "u32", "invalid value: integer `-512`, expected u32"},
    MismatchCase{"4294967296", "u32", "invalid value: integer `4294967296`, expected u32"},
    MismatchCase{"null", "a boolean", "invalid type: null, expected a boolean"},
    MismatchCase{"true", "a string", "invalid type: boolean `true`, expected a string"},
    MismatchCase{"[1]", "u32", "invalid type: sequence, expected u32"},
    MismatchCase{"5", "a string", "invalid type: integer `5`, expected a string"},
    MismatchCase{"-5", "a boolean", "invalid type: integer `-5`, expected a boolean"},
    MismatchCase{"-5", "u64", "invalid value: integer `-5`, expected u64"},
    MismatchCase{"{}", "a string", "invalid type: map, expected a string"}));

TEST(TypedReads, AcceptOnlyValuesThatFit) {
  // Takes the result without a check, so the literals passed to it must be valid JSON.
  auto parse = [](const char* text) { return *support::parse_json(text); };
  EXPECT_EQ(support::json_u32(parse("4294967295")).value(), 4294967295u);
  EXPECT_EQ(support::json_u32(parse("0")).value(), 0u);
  // One past the largest u32. Cut down to 32 bits it would be 0, so the range has to be checked
  // before the conversion.
  EXPECT_EQ(support::json_u32(parse("4294967296")).error(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(support::json_u32(parse("-1")).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(support::json_u32(parse("1.5")).error(), "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(support::json_u16(parse("65535")).value(), 65535u);
  EXPECT_EQ(support::json_u16(parse("65536")).error(), "invalid value: integer `65536`, expected u16");
  // Cut down to 16 bits, -1 would turn into 65535, which is a valid u16.
  EXPECT_EQ(support::json_u16(parse("-1")).error(), "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(support::json_u16(parse("80.0")).error(), "invalid type: floating point `80.0`, expected u16");
  // The largest u64 does not fit a signed 64-bit integer. Read as signed it would be -1, and its
  // low 16 bits alone are 65535, so both the message and the refusal depend on handling it as
  // unsigned.
  EXPECT_EQ(support::json_u16(parse("18446744073709551615")).error(),
            "invalid value: integer `18446744073709551615`, expected u16");
  EXPECT_EQ(support::json_u64(parse("18446744073709551615")).value(), UINT64_MAX);
  EXPECT_EQ(support::json_u64(parse("-3")).error(), "invalid value: integer `-3`, expected u64");
  EXPECT_EQ(support::json_string(parse(R"("x")")).value(), "x");
  EXPECT_EQ(support::json_string(parse("null")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(support::json_bool(parse("false")).value(), false);
  // Zero does not count as false; a boolean has to be written as one.
  EXPECT_EQ(support::json_bool(parse("0")).error(), "invalid type: integer `0`, expected a boolean");
}
}  // namespace
