/*
 * Pins down which texts Version::parse accepts, how two versions compare, and how leading v
 * letters are dropped. Parsing and v removal are separate steps: parse refuses "v1.2.3", so a
 * caller that tolerates the prefix must call without_v first.
 */
#include "hub_update/semver.hpp"

#include <gtest/gtest.h>

namespace {
using hub_update::Version;

class ParsesStrictly : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(ParsesStrictly, AcceptsOnlySemanticVersions) {
  const auto& [text, valid] = GetParam();
  auto version = Version::parse(text);
  EXPECT_EQ(version.has_value(), valid) << text;
  if (version) {
    // An accepted text must come back unchanged, so build metadata such as 007 keeps its zeros.
    EXPECT_EQ(version->str(), text);
  }
}

// A leading zero is refused in the three numbers and in a numeric pre-release part, but allowed in
// build metadata. The last text is refused because its major number exceeds 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParsesStrictly,
    ::testing::Values(std::pair{"0.1.60", true}, std::pair{"1.2.3-alpha.1", true}, std::pair{"1.2.3+build.007", true},
                      std::pair{"1.2.3-rc-1.x+sha.5114f85", true}, std::pair{"1.2.3-0", true},
                      std::pair{"1.2", false}, std::pair{"1.2.3.4", false}, std::pair{"01.2.3", false},
                      std::pair{"1.2.3-01", false}, std::pair{"1.2.3-", false}, std::pair{"1.2.3+", false},
                      std::pair{"1.2.3-a..b", false}, std::pair{"v1.2.3", false}, std::pair{" 1.2.3", false},
                      std::pair{"1.2.3 ", false}, std::pair{"1.2.x", false}, std::pair{"1.2.3-a_b", false},
                      std::pair{"", false}, std::pair{"99999999999999999999.0.0", false}));

// Each list is in strictly ascending order.
TEST(VersionOrder, FollowsNumbersThenPreReleaseThenBuild) {
  // Build metadata takes part in the order, unlike in Semantic Versioning precedence: 0.1.60 <
  // 0.1.60+1 < 0.1.60+01 < 0.1.60+2. Numeric parts compare as numbers, so beta.2 comes before
  // beta.11.
  const std::vector<std::string> ascending = {
      "0.1.9",          "0.1.59",        "0.1.60-alpha",  "0.1.60-alpha.1", "0.1.60-alpha.beta", "0.1.60-beta",
      "0.1.60-beta.2",  "0.1.60-beta.11", "0.1.60-rc.1",  "0.1.60",         "0.1.60+1",          "0.1.60+01",
      "0.1.60+2",       "0.1.60+a",      "0.1.60+a.1",    "0.1.61",         "0.2.0",             "1.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = Version::parse(ascending[i]), higher = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(*higher, *lower);
  }
  EXPECT_EQ(*Version::parse("1.2.3-x.7"), *Version::parse("1.2.3-x.7"));
}

TEST(WithoutV, DropsEveryLeadingV) {
  EXPECT_EQ(hub_update::without_v("vv1.0.0"), "1.0.0");
  EXPECT_EQ(hub_update::without_v("1.0.0v"), "1.0.0v");
  EXPECT_EQ(hub_update::without_v("V1.0.0"), "V1.0.0");
}
}  // namespace
