#include "installer/asset_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/download.hpp"
#include "support/json.hpp"

namespace {
const std::string a(40, 'a');
const std::string b = std::string(39, 'b') + "C";

std::string entry(const std::string& name, const std::string& hash, const std::string& size) {
  return "\"" + name + "\": {\"hash\": \"" + hash + "\", \"size\": " + size + "}";
}

// What the launch check reads from a parsed document: the objects in key order.
std::vector<installer::AssetEntry> document_entries(const std::string& text) {
  auto index = support::parse_json(text, {.reject_duplicate_keys = false});
  EXPECT_TRUE(index.has_value()) << text;
  std::vector<installer::AssetEntry> entries;
  for (auto& object : installer::asset_objects((*index)["objects"], {}).objects)
    entries.push_back({object.digest, *object.size});
  return entries;
}

struct Case {
  const char* name;
  std::string text;
};

// The plain shape is read directly and gives what the document gives.
TEST(PlainAssetEntries, PlainIndexesMatchTheDocument) {
  const std::vector<Case> cases = {
      {"two_objects", "{\"objects\": {" + entry("icons/a.png", a, "9101") + ", " + entry("icons/b.png", b, "0") + "}}"},
      {"no_objects", R"({"objects": {}})"},
      {"scalar_members_beside", "{\"virtual\": true, \"objects\": {" + entry("x", a, "1") + "}, \"id\": \"17\", \"n\": null}"},
      {"size_before_hash", R"({"objects": {"x": {"size": 18446744073709551615, "hash": ")" + a + "\"}}}"},
      {"escaped_names_in_byte_order", "{\"objects\": {" + entry("A\\u00e9", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"white_space", " \n{ \"objects\" :\t{ " + entry("x", a, "3") + " } }\r\n"},
  };
  for (const auto& c : cases) {
    auto plain = installer::plain_asset_entries(c.text);
    ASSERT_TRUE(plain.has_value()) << c.name;
    const auto expected = document_entries(c.text);
    ASSERT_EQ(plain->size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ((*plain)[i].hash, expected[i].hash) << c.name;
      EXPECT_EQ((*plain)[i].size, expected[i].size) << c.name;
    }
  }
}

// Anything else is left to the document reader, whose order, last-value rule and messages then apply.
TEST(PlainAssetEntries, LeavesEveryOtherTextToTheDocument) {
  const std::vector<Case> cases = {
      {"names_out_of_order", "{\"objects\": {" + entry("b", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"repeated_name", "{\"objects\": {" + entry("a", a, "1") + ", " + entry("a", b, "2") + "}}"},
      {"repeated_hash", R"({"objects": {"a": {"hash": ")" + a + R"(", "hash": ")" + b + R"(", "size": 1}}})"},
      {"repeated_objects", "{\"objects\": {" + entry("a", a, "1") + "}, \"objects\": {}}"},
      {"other_member_in_object", R"({"objects": {"a": {"hash": ")" + a + R"(", "size": 1, "x": 0}}})"},
      {"missing_size", R"({"objects": {"a": {"hash": ")" + a + R"("}}})"},
      {"missing_hash", R"({"objects": {"a": {"size": 1}}})"},
      {"negative_size", "{\"objects\": {" + entry("a", a, "-1") + "}}"},
      {"fractional_size", "{\"objects\": {" + entry("a", a, "1.5") + "}}"},
      {"size_as_text", "{\"objects\": {" + entry("a", a, "\"1\"") + "}}"},
      {"short_hash", "{\"objects\": {" + entry("a", a.substr(1), "1") + "}}"},
      {"hash_not_hexadecimal", "{\"objects\": {" + entry("a", std::string(39, 'a') + "g", "1") + "}}"},
      {"object_not_an_object", R"({"objects": {"a": 5}})"},
      {"objects_a_list", R"({"objects": []})"},
      {"no_objects_member", R"({"virtual": true})"},
      {"nested_member_beside", R"({"objects": {}, "extra": {"a": 1}})"},
      {"top_level_list", R"([{"objects": {}}])"},
      {"byte_order_mark", "\xEF\xBB\xBF{\"objects\": {}}"},
      {"nul_byte", std::string("{\"objects\": {}}\0", 16)},
      {"trailing_text", R"({"objects": {}} x)"},
      {"syntax_error", R"({"objects": {"a": {"hash": ")" + a + R"(", "size": 1}})"},
  };
  for (const auto& c : cases) EXPECT_FALSE(installer::plain_asset_entries(c.text).has_value()) << c.name;
}

}  // namespace
