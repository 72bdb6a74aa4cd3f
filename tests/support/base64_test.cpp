/*
 * Holds the Base64 decoder to strict rules and checks that the encoder and decoder undo each
 * other. The table gives either the decoded bytes or the exact error text; the loop then covers
 * the lengths 0 to 63.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace {
struct DecodeCase {
  const char* name;
  std::string text;
  std::string expected;  // the decoded bytes, or the error text when `fails`
  bool fails;
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, MatchesTheStrictRules) {
  const auto& c = GetParam();
  auto decoded = support::base64_decode(c.text);
  if (c.fails) {
    // The error may be read only once the result is known to be a failure, hence ASSERT and not
    // EXPECT.
    ASSERT_FALSE(decoded) << "decoded to " << *decoded;
    EXPECT_EQ(decoded.error(), c.expected);
  } else {
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, c.expected);
  }
}

// Errors give the symbol's decimal code and its offset from 0. A bad final symbol is reported
// before an earlier one: in "Z!9v\n" the line feed at 4 wins over the mark at 1. Five symbols fail
// on length because the lone last one carries 6 bits, too few for a byte. Unused bits must be
// zero: g in "Zg==" is 32, binary 100000, with its low four bits clear, but h is 33 and sets one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    ::testing::Values(
        DecodeCase{"empty", "", "", false}, DecodeCase{"one_byte", "Zg==", "f", false},
        DecodeCase{"two_bytes", "Zm8=", "fo", false}, DecodeCase{"three_bytes", "Zm9v", "foo", false},
        DecodeCase{"six_bytes", "Zm9vYmFy", "foobar", false},
        DecodeCase{"all_symbols", "+/+/", std::string("\xfb\xff\xbf", 3), false},
        DecodeCase{"binary_zeros", "AAAA", std::string(3, '\0'), false},
        DecodeCase{"missing_padding_two", "Zm8", "Invalid padding", true},
        DecodeCase{"missing_padding_one", "Zg", "Invalid padding", true},
        DecodeCase{"short_padding", "Zg=", "Invalid padding", true},
        DecodeCase{"surplus_padding", "Zm8==", "Invalid symbol 61, offset 3.", true},
        DecodeCase{"padding_in_the_middle", "Zg==Zm9v", "Invalid symbol 61, offset 2.", true},
        DecodeCase{"padding_then_symbol", "Zm=v", "Invalid symbol 61, offset 2.", true},
        DecodeCase{"padding_too_early", "Z===", "Invalid symbol 61, offset 1.", true},
        DecodeCase{"only_padding", "====", "Invalid symbol 61, offset 0.", true},
        DecodeCase{"single_symbol", "Zm9vY", "Invalid input length: 5", true},
        DecodeCase{"single_padding_symbol", "Zm9v=", "Invalid symbol 61, offset 4.", true},
        DecodeCase{"trailing_line_feed", "Zm9v\n", "Invalid symbol 10, offset 4.", true},
        DecodeCase{"trailing_line_feed_wins", "Z!9v\n", "Invalid symbol 10, offset 4.", true},
        DecodeCase{"line_break_inside", "Zm9v\nYmFy", "Invalid symbol 10, offset 4.", true},
        DecodeCase{"space_in_last_group", "Zm9vYm F", "Invalid symbol 32, offset 6.", true},
        DecodeCase{"url_alphabet", "Zm9-", "Invalid symbol 45, offset 3.", true},
        DecodeCase{"non_ascii", "Zm9\xc3", "Invalid symbol 195, offset 3.", true},
        DecodeCase{"trailing_bits_one_byte", "Zh==", "Invalid last symbol 104, offset 1.", true},
        DecodeCase{"trailing_bits_two_bytes", "Zm9=", "Invalid last symbol 57, offset 2.", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Encode, RoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 64; ++i) {
    const std::string encoded = support::base64_encode(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    auto decoded = support::base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    // Appending after the checks makes the first round test empty input. The cast keeps the low
    // eight bits, so i = 2 gives 274 - 256 = 18, and bytes above 127 are covered too.
    bytes.push_back(static_cast<char>(i * 37 + 200));
  }
  EXPECT_EQ(support::base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(support::base64_encode("fo"), "Zm8=");
}
}  // namespace
