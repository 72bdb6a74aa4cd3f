/*
 * Compares the direct reader of asset indexes, plain_asset_entries, with the general JSON reader.
 * For texts in the plain shape both must give the same entries in the same order. For any other
 * text the direct reader must return nothing, which means "use the document reader" and not
 * "invalid": many of those texts are valid JSON. Most inputs are assembled from entry and
 * numbered_entries, so a case differs from a good index in one chosen place.
 */
#include "installer/metadata/asset_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/fetch/download.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace installer {
// GoogleTest finds this through the argument's namespace, so it has to stand in `installer` and
// not in the unnamed namespace. Without it a failed comparison would not show hashes and sizes in
// this form.
void PrintTo(const AssetEntry& entry, std::ostream* out) { *out << entry.hash << " (" << entry.size << " bytes)"; }
}  // namespace installer

namespace {
const std::string a(40, 'a');
// Also 40 digits, but ending in an upper-case one, so both letter cases are covered.
const std::string b = std::string(39, 'b') + "C";

// Nothing is escaped or checked: the name may carry JSON escapes or broken bytes, and the size may
// be "-1" or a quoted text. The refused cases rely on this.
std::string entry(const std::string& name, const std::string& hash, const std::string& size) {
  return "\"" + name + "\": {\"hash\": \"" + hash + "\", \"size\": " + size + "}";
}

// What the launch check reads from a parsed document: the objects in key order.
std::vector<installer::AssetEntry> document_entries(const std::string& text) {
  // Repeated keys are allowed so that the parse follows the document reader's last-value rule.
  auto index = support::parse_json(text, {.reject_duplicate_keys = false});
  EXPECT_TRUE(index.has_value()) << text;
  std::vector<installer::AssetEntry> entries;
  for (auto& object : installer::asset_objects((*index)["objects"], {}).objects)
    entries.push_back({object.digest, *object.size});
  return entries;
}

// Entries named by the numbers in `names`, in that order, each taking the hash a or b in turn.
std::string numbered_entries(const std::vector<int>& names) {
  // The size is the position in the list: {100, 101} gives n100 with hash a and size 0, then n101
  // with hash b and size 1. A lost or swapped entry therefore shows in the comparison.
  std::string entries;
  for (std::size_t i = 0; i < names.size(); ++i)
    entries += (i ? ", " : "") + entry("n" + std::to_string(names[i]), i % 2 ? a : b, std::to_string(i));
  return entries;
}

// `from` is included and `to` is not, in either direction: (100, 140) gives 100 to 139, (139, 99)
// gives 139 down to 100, and equal bounds give an empty list.
std::vector<int> numbers(int from, int to) {
  std::vector<int> all;
  for (int n = from; n != to; n += from < to ? 1 : -1) all.push_back(n);
  return all;
}

// Forty entries, n100 to n139. All names have three digits, so their byte order is their numeric
// order. The hashes a and b must be defined above this line, since it copies them at start-up.
const std::string ascending = numbered_entries(numbers(100, 140));

struct Case {
  const char* name;
  std::string text;
};

// The plain shape is read directly and gives what the document gives.
TEST(PlainAssetEntries, PlainIndexesMatchTheDocument) {
  auto real = support::read_file(std::string(BRIVEL_VENDOR_DIR) + "/mojang-assets-17-e5cb391a.json");
  ASSERT_TRUE(real.has_value()) << real.error();
  const std::vector<Case> cases = {
      {"two_objects", "{\"objects\": {" + entry("icons/a.png", a, "9101") + ", " + entry("icons/b.png", b, "0") + "}}"},
      {"no_objects", R"({"objects": {}})"},
      {"scalar_members_beside", "{\"virtual\": true, \"objects\": {" + entry("x", a, "1") + "}, \"id\": \"17\", \"n\": null}"},
      {"numbers_beside", "{\"n\": -0, \"big\": 123456789012345678901234567890, \"f\": 1.5e-3, \"objects\": {" +
                             ascending + "}}"},
      {"size_before_hash", R"({"objects": {"x": {"size": 18446744073709551615, "hash": ")" + a + "\"}}}"},
      {"escaped_names_in_byte_order", "{\"objects\": {" + entry("A\\u00e9", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"names_like_an_entry_end", "{\"objects\": {" + entry("a1}, ", a, "1") + ", " + entry("b\\\"}, ", b, "2") + ", " +
                                      entry("c", a, "3") + ", " + entry("d\\\"}}, ", b, "4") + "}}"},
      {"value_like_an_entry_end_after", "{\"objects\": {" + ascending + "}, \"note\": \"9}, \"}"},
      {"white_space", " \n{ \"objects\" :\t{ " + entry("x", a, "3") + " } }\r\n"},
      {"real_index_17", *real},
  };
  for (const auto& c : cases) {
    auto plain = installer::plain_asset_entries(c.text);
    ASSERT_TRUE(plain.has_value()) << c.name;
    EXPECT_EQ(*plain, document_entries(c.text)) << c.name;
  }
}

// Anything else is left to the document reader, whose order, last-value rule and messages then apply.
TEST(PlainAssetEntries, LeavesEveryOtherTextToTheDocument) {
  // Many faults are placed after the forty good entries, so that a reader which has already
  // collected results must still give them up. The swapped halves are each in order and break it
  // only where n139 meets n100. A size of 18446744073709551616 is one too large for 64 bits. The
  // text with the NUL is built with its length, 15 characters plus the NUL, because a C string
  // would end before it.
  const std::vector<Case> cases = {
      {"names_out_of_order", "{\"objects\": {" + entry("b", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"names_descending", "{\"objects\": {" + numbered_entries(numbers(139, 99)) + "}}"},
      {"halves_swapped", "{\"objects\": {" + numbered_entries(numbers(120, 140)) + ", " +
                             numbered_entries(numbers(100, 120)) + "}}"},
      {"repeated_name", "{\"objects\": {" + entry("a", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"repeated_last_name", "{\"objects\": {" + ascending + ", " + entry("n139", a, "1") + "}}"},
      {"repeated_hash", R"({"objects": {"a": {"hash": ")" + a + R"(", "hash": ")" + b + R"(", "size": 1}}})"},
      {"repeated_objects", "{\"objects\": {" + entry("a", a, "1") + "}, \"objects\": {}}"},
      {"repeated_objects_after_entries", "{\"objects\": {" + ascending + "}, \"objects\": {" + entry("z", a, "1") + "}}"},
      {"other_member_in_object", R"({"objects": {"a": {"hash": ")" + a + R"(", "size": 1, "x": 0}}})"},
      {"missing_size", R"({"objects": {"a": {"hash": ")" + a + R"("}}})"},
      {"missing_hash", R"({"objects": {"a": {"size": 1}}})"},
      {"negative_size", "{\"objects\": {" + entry("a", a, "-1") + "}}"},
      {"negative_zero_size", "{\"objects\": {" + entry("a", a, "-0") + "}}"},
      {"fractional_size", "{\"objects\": {" + entry("a", a, "1.5") + "}}"},
      {"exponent_size", "{\"objects\": {" + entry("a", a, "1e2") + "}}"},
      {"size_beyond_64_bits", "{\"objects\": {" + entry("a", a, "18446744073709551616") + "}}"},
      {"size_as_text", "{\"objects\": {" + entry("a", a, "\"1\"") + "}}"},
      {"short_hash", "{\"objects\": {" + entry("a", a.substr(1), "1") + "}}"},
      {"hash_not_hexadecimal", "{\"objects\": {" + entry("a", std::string(39, 'a') + "g", "1") + "}}"},
      {"object_not_an_object", R"({"objects": {"a": 5}})"},
      {"objects_a_list", R"({"objects": []})"},
      {"no_objects_member", R"({"virtual": true})"},
      {"nested_member_beside", R"({"objects": {}, "extra": {"a": 1}})"},
      {"nested_member_after_entries", "{\"objects\": {" + ascending + "}, \"extra\": {\"size\": 1}, \"z\": 2}"},
      {"list_member_beside", R"({"objects": {}, "extra": []})"},
      {"top_level_list", R"([{"objects": {}}])"},
      {"byte_order_mark", "\xEF\xBB\xBF{\"objects\": {}}"},
      {"nul_byte", std::string("{\"objects\": {}}\0", 16)},
      {"trailing_text", R"({"objects": {}} x)"},
      {"second_document", R"({"objects": {}} {})"},
      {"trailing_brace", R"({"objects": {}}})"},
      {"syntax_error", R"({"objects": {"a": {"hash": ")" + a + R"(", "size": 1}})"},
      {"late_syntax_error", "{\"objects\": {" + ascending + ", " + entry("z", a, "1") + "}"},
      {"trailing_comma", "{\"objects\": {" + ascending + ", }}"},
      {"trailing_comma_after_one", "{\"objects\": {" + entry("a", a, "1") + ", }}"},
      {"name_ending_early", "{\"objects\": {" + entry("c", a, "3") + ", " + entry("d\"}}, ", b, "4") + "}}"},
      {"misspelt_literal_beside", R"({"virtual": tru, "objects": {}})"},
      {"misspelt_null_beside", R"({"n": nul, "objects": {}})"},
      {"malformed_number_beside", R"({"n": 01, "objects": {}})"},
      {"number_overflow_beside", R"({"n": 1e400, "objects": {}})"},
      {"control_character_in_name", "{\"objects\": {" + entry("a\tb", a, "1") + "}}"},
      {"lone_surrogate_in_name", "{\"objects\": {" + entry("\\ud800", a, "1") + "}}"},
      {"bad_escape_beside", R"({"id": "\x", "objects": {}})"},
      {"invalid_utf8_in_name", "{\"objects\": {" + entry("\xff", a, "1") + "}}"},
  };
  // Uses EXPECT, so all cases run and every one that is wrongly accepted is named.
  for (const auto& c : cases) EXPECT_FALSE(installer::plain_asset_entries(c.text).has_value()) << c.name;
}

}  // namespace
