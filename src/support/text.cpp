/*
 * Checks, repairs, trims and splits UTF-8 text, and offers a few ASCII-only helpers. The UTF-8
 * functions rest on one decoder that reports a code point or a malformed stretch together with its
 * length, so they agree on where characters begin. Malformed bytes count as ordinary non-space
 * content when trimming and splitting.
 */
#include "support/text.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace support {
namespace {
struct Decoded {
  char32_t code;
  std::size_t length;  // bytes consumed; for an invalid sequence, the maximal invalid subpart (at least 1)
  bool valid;
};

// The index must lie inside the text. The length is at least 1 even for a malformed byte, which is
// what keeps the callers' loops moving.
Decoded decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t code;
  // These bounds apply to the second byte only. They are narrowed below to refuse overlong forms
  // (E0 80, F0 80), surrogates (ED A0) and values above U+10FFFF (F4 90).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; code = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2; code = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3; code = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return {0xFFFD, k, false};
    unsigned char b = byte(i + k);
    unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
    // The offending byte is not consumed, as it may begin a character: E2 82 41 gives an invalid
    // stretch of 2, and decoding resumes at 41.
    if (b < low || b > high) return {0xFFFD, k, false};
    // Each further byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  return {code, need + 1, true};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

template <typename Visit>
void for_each_char(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    visit(i, d);
    i += d.length;
  }
}
}  // namespace

bool valid_utf8(std::string_view bytes) {
  bool ok = true;
  for_each_char(bytes, [&](std::size_t, const Decoded& d) { ok = ok && d.valid; });
  return ok;
}

std::string utf8_error(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Decoded d = decode_at(bytes, i);
    if (!d.valid) {
      // A sequence cut off by the end of the text is incomplete; anything else is invalid.
      const unsigned char lead = static_cast<unsigned char>(bytes[i]);
      // Reaching the end is a sufficient test, because a wrong byte would itself lie after the
      // counted ones and make the sum smaller than the size.
      if (lead >= 0xC2 && lead <= 0xF4 && i + d.length == bytes.size()) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      return "invalid utf-8 sequence of " + std::to_string(d.length) + " bytes from index " + std::to_string(i);
    }
    i += d.length;
  }
  return {};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // One replacement character stands for a whole malformed stretch, not for each byte, so E2 82 41
  // becomes U+FFFD and "A". The result can outgrow the reserved size, as one bad byte turns into
  // three.
  for_each_char(bytes, [&](std::size_t i, const Decoded& d) {
    if (d.valid) out.append(bytes.substr(i, d.length));
    else out.append("\xEF\xBF\xBD");
  });
  return out;
}

std::string trim_unicode_space(std::string_view text) {
  std::optional<std::size_t> first;
  std::size_t end = 0;
  for_each_char(text, [&](std::size_t i, const Decoded& d) {
    if (d.valid && is_unicode_space(d.code)) return;
    if (!first) first = i;
    // The end moves past each non-space character, so inner spaces survive and only trailing ones
    // are cut. If none is found, first stays empty and so does the result.
    end = i + d.length;
  });
  return first ? std::string(text.substr(*first, end - *first)) : std::string();
}

std::vector<std::string> split_unicode_space(std::string_view text) {
  std::vector<std::string> fields;
  std::optional<std::size_t> start;
  for_each_char(text, [&](std::size_t i, const Decoded& d) {
    bool space = d.valid && is_unicode_space(d.code);
    // A field closes only if one is open, so leading, trailing and repeated spaces produce no
    // empty fields.
    if (space && start) {
      fields.emplace_back(text.substr(*start, i - *start));
      start.reset();
    } else if (!space && !start) {
      start = i;
    }
  });
  if (start) fields.emplace_back(text.substr(*start));
  return fields;
}

namespace {
// Bytes from 0x80 up pass unchanged, which leaves multi-byte UTF-8 characters intact.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lower_ascii(c);
  return lower;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool hex_digits(std::string_view text, std::size_t length) {
  static constexpr auto is_hex = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view("0123456789abcdefABCDEF")) table[c] = true;
    return table;
  }();
  if (text.size() != length) return false;
  // No early exit: digests mix digits and letters at random, which a branch per character mispredicts.
  bool all = true;
  // The unsigned type matters: a negative char would index outside the table.
  for (unsigned char c : text) all &= is_hex[c];
  return all;
}
}  // namespace support
