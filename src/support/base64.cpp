/*
 * Converts between bytes and padded base64 text, strictly when decoding. Decoding turns complete
 * groups of four symbols into three bytes each and leaves the final group to a helper that alone
 * accepts padding. Errors carry the offset in the whole text, which is why the helper receives the
 * full text and a start position.
 */
#include "support/base64.hpp"

#include <array>
#include <cstdint>

#include "support/result.hpp"

namespace support {
namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  // Symbol values run from 0 to 63, so the filler cannot be mistaken for one. '=' keeps the filler
  // too, which makes padding before the last group an invalid symbol.
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kTable = make_table();

std::uint8_t value_of(char c) { return kTable[static_cast<unsigned char>(c)]; }

std::unexpected<std::string> invalid_symbol(char c, std::size_t offset) {
  return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
              std::to_string(offset) + ".");
}

// The last group (up to four symbols, starting at `start`): padding, length and trailing-bit rules.
Status decode_last_group(std::string_view text, std::size_t start, std::string& out) {
  std::array<std::uint8_t, 4> values{};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  char last = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kPad) {
      // Padding may only follow at least two symbols of the group.
      if (i - start < 2) return invalid_symbol(c, i);
      if (pads == 0) first_pad = i;
      ++pads;
      continue;
    }
    // A symbol after padding is blamed on the first pad: "QQ=A" reports offset 2.
    if (pads > 0) return invalid_symbol(kPad, first_pad);
    const std::uint8_t value = value_of(c);
    if (value == kInvalid) return invalid_symbol(c, i);
    values[symbols++] = value;
    last = c;
  }
  // Catches a lone symbol, as in a text of five symbols; empty text passes and decodes to nothing.
  if (!text.empty() && symbols < 2) return fail("Invalid input length: " + std::to_string(start + symbols));
  // Padding is required, so "QQ" and "QQ=" are refused and "QQ==" is accepted.
  if ((symbols + pads) % 4 != 0) return fail("Invalid padding");
  if (symbols == 0) return {};

  std::uint32_t bits = 0;
  // Packs the symbols from the top bit down; slots without a symbol are zero and add nothing.
  for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t(values[i]) << (26 - 6 * i);
  const std::size_t bytes = symbols * 6 / 8;
  // Masks the bits below the decoded bytes, which must be zero so that each byte string has one
  // spelling. "QQ==" packs to 0x41000000 and gives "A"; "QR==" packs to 0x41100000 and is refused.
  const std::uint32_t unused = ~std::uint32_t(0) >> (bytes * 8);
  if ((bits & unused) != 0) {
    return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(last)) + ", offset " +
                std::to_string(start + symbols - 1) + ".");
  }
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(bits >> (24 - 8 * i)));
  return {};
}
}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  const std::size_t remainder = text.size() % 4;
  // A stray last byte (a line feed, most often) is named as such rather than as a length error.
  if (remainder == 1) {
    const char last = text.back();
    if (last != kPad && value_of(last) == kInvalid) return invalid_symbol(last, text.size() - 1);
  }
  // Every group but the last holds four symbols and no padding.
  std::size_t body = text.size() - remainder;
  // A text of whole groups holds back its last four symbols, since they may be padded: length 8
  // gives a body of 4. Length 6 already leaves two over.
  if (remainder == 0 && body >= 4) body -= 4;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::uint8_t value = value_of(text[i + j]);
      if (value == kInvalid) return invalid_symbol(text[i + j], i + j);
      bits = bits << 6 | value;
    }
    // Each cast keeps the low eight bits, so the 24 bits come out highest byte first.
    out.push_back(static_cast<char>(bits >> 16));
    out.push_back(static_cast<char>(bits >> 8));
    out.push_back(static_cast<char>(bits));
  }
  TRY(decode_last_group(text, body, out));
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t j = 0; j < n; ++j) bits |= std::uint32_t(static_cast<unsigned char>(bytes[i + j])) << (16 - 8 * j);
    // n bytes fill n + 1 symbols and the rest is padding: "A" becomes 0x410000, whose first two
    // six-bit values are both 16, giving "QQ==".
    for (std::size_t j = 0; j < 4; ++j) out.push_back(j <= n ? kAlphabet[(bits >> (18 - 6 * j)) & 63] : kPad);
  }
  return out;
}
}  // namespace support
