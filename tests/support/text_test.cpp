/*
 * Checks the text helpers on raw bytes: UTF-8 validation and repair, Unicode whitespace,
 * hexadecimal digits and ASCII case. Two tables drive parameterized tests, and the rest are direct
 * comparisons. Non-ASCII text is written as byte escapes, so the expected results do not depend on
 * the encoding of the source.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace {
struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string lossy;
  std::string error;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, LossyFormAndDecoderText) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(support::lossy_utf8(c.bytes), c.lossy);
  EXPECT_EQ(support::utf8_error(c.bytes), c.error);
  // An empty error text in a row also marks its bytes as valid, so the three functions are held to
  // agree.
  EXPECT_EQ(support::valid_utf8(c.bytes), c.error.empty());
}

// One replacement character stands for the longest valid start of a sequence. E2 82 begins a
// three-byte character, so it gives one mark: "incomplete" at the end of the input, "invalid" with
// 2 bytes when z follows. After ED the next byte may not be A0, so the surrogate ED A0 80 falls
// apart into three marks. C0 and FF can begin nothing, so FF is invalid, not incomplete, even as
// the last byte.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Test,
    ::testing::Values(
        Utf8Case{"ascii", "abc", "abc", ""},
        Utf8Case{"czech", "P\xC5\x99\xC3\xADli\xC5\xA1", "P\xC5\x99\xC3\xADli\xC5\xA1", ""},
        Utf8Case{"lone_continuation", "a\x80z", "a\xEF\xBF\xBDz", "invalid utf-8 sequence of 1 bytes from index 1"},
        Utf8Case{"truncated_at_end", "ab\xE2\x82", "ab\xEF\xBF\xBD", "incomplete utf-8 byte sequence from index 2"},
        Utf8Case{"broken_in_middle", "\xE2\x82z", "\xEF\xBF\xBDz", "invalid utf-8 sequence of 2 bytes from index 0"},
        Utf8Case{"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
                 "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"ff_at_end", "x\xFF", "x\xEF\xBF\xBD", "invalid utf-8 sequence of 1 bytes from index 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnicodeSpace, TrimsAndSplitsOnEveryKind) {
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
  EXPECT_EQ(support::trim_unicode_space(" \t" + nbsp + "14.5" + ideographic + "\r\n"), "14.5");
  EXPECT_EQ(support::trim_unicode_space(" \n "), "");
  // A run of separators counts as one and the trailing space adds no empty field.
  EXPECT_EQ(support::split_unicode_space("/dev/x  100\t50" + nbsp + "2048 "),
            (std::vector<std::string>{"/dev/x", "100", "50", "2048"}));
  EXPECT_TRUE(support::split_unicode_space("   ").empty());
}

struct HexCase {
  std::string text;
  std::size_t length;
  bool hex;
};

class HexDigitsTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexDigitsTest, ExactLengthOfEitherCase) {
  EXPECT_EQ(support::hex_digits(GetParam().text, GetParam().length), GetParam().hex) << GetParam().text;
}

// The rows sit around the exact length, with 39, 40 and 41 digits, and just past the letter F in
// both cases. Empty text of length 0 passes because no character fails.
INSTANTIATE_TEST_SUITE_P(Table, HexDigitsTest, ::testing::Values(
    HexCase{std::string(40, 'a'), 40, true}, HexCase{"0123456789abcdefABCDEF0123456789abcdefAB", 40, true},
    HexCase{std::string(39, 'a'), 40, false}, HexCase{std::string(41, 'a'), 40, false},
    HexCase{std::string(39, 'a') + "g", 40, false}, HexCase{std::string(39, 'a') + "G", 40, false},
    HexCase{std::string(39, 'a') + " ", 40, false}, HexCase{std::string(39, 'a') + "\xC3", 40, false},
    HexCase{"", 0, true}, HexCase{std::string(64, 'F'), 64, true}));

TEST(AsciiCase, LowersOnlyAsciiLetters) {
  EXPECT_EQ(support::ascii_lower("PISTON-Meta.Mojang.COM"), "piston-meta.mojang.com");
  // @ and [ are the neighbours of A to Z, ` and { those of a to z; the bytes of a non-ASCII letter
  // stay as they are.
  EXPECT_EQ(support::ascii_lower("\xC3\x89Z@[`{"), "\xC3\x89z@[`{");
  EXPECT_TRUE(support::ascii_iequals("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(support::ascii_iequals("ABCDEF0123", "abcdef0123"));
  EXPECT_FALSE(support::ascii_iequals("abc", "abcd"));
  // @ is 0x40 and ` is 0x60. They differ only in the bit that separates letter cases, as do 0x89
  // and 0xA9 below, so ignoring that bit for non-letters would wrongly match them.
  EXPECT_FALSE(support::ascii_iequals("a@", "a`"));
  EXPECT_FALSE(support::ascii_iequals("\xC3\x89", "\xC3\xA9"));
}
}  // namespace
