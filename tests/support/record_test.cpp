/*
 * Feeds two sample records through the field-list mechanism and checks both of its uses: turning a
 * record into JSON and walking the field types without a record. A record_fields overload ties
 * keys to members or to a function of the record, and both uses follow that one list, so its order
 * decides the JSON order. Changing a list therefore means changing the expected text and the
 * expected type list together.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/record.hpp"

// Field lists are found by argument-dependent lookup, so the sample records live in a named namespace.
namespace record_sample {
struct Part {
  std::string name;
  std::optional<std::uint32_t> size;
};
// The parameter only carries the type, so no Part has to exist. Part as its template argument is
// what brings this namespace into the lookup.
constexpr auto record_fields(std::type_identity<Part>) {
  return std::tuple{support::Field{"name", &Part::name}, support::Field{"size", &Part::size}};
}

// Keys declared out of alphabetical order; one field computed from the record.
struct Sample {
  std::uint64_t zeta = 0;
  std::optional<Part> part;
  std::string label;
  bool on = false;
  std::optional<std::int32_t> code;
};
constexpr auto record_fields(std::type_identity<Sample>) {
  // "label" is a function instead of a member: an empty label is written as "none", and its type
  // is the function's result, std::string.
  return std::tuple{support::Field{"zeta", &Sample::zeta}, support::Field{"part", &Sample::part},
                    support::Field{"label", [](const Sample& s) { return s.label.empty() ? "none" : s.label; }},
                    support::Field{"on", &Sample::on}, support::Field{"code", &Sample::code}};
}
}  // namespace record_sample

namespace {
using record_sample::Part;
using record_sample::Sample;

TEST(Record, JsonKeepsDeclaredOrderNullsAndNestedRecords) {
  struct Case {
    Sample record;
    const char* json;
  };
  // Empty optionals must appear as null instead of being left out, both at the top level and
  // inside the nested part.
  const Case cases[] = {
      {Sample{}, R"({"zeta":0,"part":null,"label":"none","on":false,"code":null})"},
      {Sample{.zeta = 7, .part = Part{"a", 5}, .label = "x", .on = true, .code = -3},
       R"({"zeta":7,"part":{"name":"a","size":5},"label":"x","on":true,"code":-3})"},
      {Sample{.zeta = 0, .part = Part{"b", std::nullopt}, .label = "", .on = false, .code = std::nullopt},
       R"({"zeta":0,"part":{"name":"b","size":null},"label":"none","on":false,"code":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(support::compact(support::to_json(c.record)), c.json);
}

TEST(Record, FieldTypesFollowTheSameListWithOptionalsMarked) {
  std::vector<std::pair<std::string, bool>> seen;
  // Called with the type as a template argument, so is_optional is settled at compile time for the
  // field.
  support::for_each_field_type<Sample>([&]<typename Value>(const char* key, std::type_identity<Value>) {
    seen.emplace_back(key, support::is_optional<Value>);
  });
  const std::vector<std::pair<std::string, bool>> expected = {
      {"zeta", false}, {"part", true}, {"label", false}, {"on", false}, {"code", true}};
  EXPECT_EQ(seen, expected);
  // Stripping the optional gives the type a field has when present.
  static_assert(std::is_same_v<support::present_value_t<std::optional<Part>>, Part>);
}
}  // namespace
