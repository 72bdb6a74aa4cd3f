/*
 * Checks how the Ostrale mod pack is chosen from two manifests offered by the Core API. Versions
 * are read as three numbers and compared with a fixed baseline. The current pack is fetched first,
 * and only if it is older than the baseline is a second request made for the baseline pack, which
 * must then have exactly the baseline version. A loopback server plays the API, so the tests can
 * check both the chosen pack and whether the second request took place.
 */
#include "installer/mods/ostrale_pack.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/fetch/net.hpp"
#include "mod_world.hpp"
#include "world/https_server.hpp"

namespace {
constexpr const char* current_path = "/api/v1/game/ostrale-pack/current";
constexpr const char* baseline_path = "/kormeda/downloads/ostrale/pack-1.0.4.json";

struct RevisionCase {
  const char* version;
  // An empty value marks a version that must be refused, and only then is the message compared.
  std::optional<installer::PackRevision> revision;
  const char* message;
};

class PackRevision : public ::testing::TestWithParam<RevisionCase> {};

TEST_P(PackRevision, ThreeUnsignedNumbers) {
  const RevisionCase& c = GetParam();
  auto read = installer::ostrale_pack_revision(c.version);
  if (c.revision) {
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, *c.revision);
  } else {
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), c.message);
  }
}

// Leading zeros are dropped, so "0010" reads as 10. 4294967295 is the largest value of an unsigned
// 32-bit number, and one more is reported as too large. A wrong number of parts has its own
// message, while a bad part reports why that part failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackRevision,
    ::testing::Values(RevisionCase{"1.0.4", installer::PackRevision{1, 0, 4}, ""},
                      RevisionCase{"0010.2.4294967295", installer::PackRevision{10, 2, 4294967295u}, ""},
                      RevisionCase{"1.0", std::nullopt, "Invalid Ostrale pack revision"},
                      RevisionCase{"1.0.4.1", std::nullopt, "Invalid Ostrale pack revision"},
                      RevisionCase{"1..4", std::nullopt, "cannot parse integer from empty string"},
                      RevisionCase{"1.0.4-rc", std::nullopt, "invalid digit found in string"},
                      RevisionCase{"1.0.-4", std::nullopt, "invalid digit found in string"},
                      RevisionCase{"1.0.4294967296", std::nullopt, "number too large to fit in target type"}));

TEST(PackRevisionOrder, NumericNotTextual) {
  using R = installer::PackRevision;
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
  // inside the braces. The 1.0.10 line below is the telling one: compared as text, "1.0.10" would
  // sort before "1.0.4".
  EXPECT_LT((R{1, 0, 3}), installer::ostrale_baseline_revision);
  EXPECT_GT((R{1, 0, 10}), installer::ostrale_baseline_revision);
  EXPECT_GT((R{1, 1, 0}), (R{1, 0, 99}));
  EXPECT_GT((R{2, 0, 0}), (R{1, 99, 99}));
}

class PackChoice : public ::testing::Test {
 protected:
  test::Restore pins_ = modworld::use_plain_pins();

  static installer::ModManifest pack(const std::string& version) {
    // The jar content includes the version, so packs of two versions differ in their files as well
    // as in their number.
    return modworld::ostrale_pack(version, {{"a.jar", "alpha-" + version}});
  }
  void serve(const char* path, const installer::ModManifest& manifest) {
    core.route("127.0.0.1", path, test::Reply::ok(installer::write_mod_manifest(manifest)));
  }

  // The server is declared before the seam that is built from it, so it also outlives it.
  test::HttpsServer core{test::HttpsServer::Mode::plain};
  test::CoreApiSeam core_api{core};
};

TEST_F(PackChoice, OlderThanBaselineTakesTheBaseline) {
  serve(current_path, pack("1.0.3"));
  serve(baseline_path, pack("1.0.4"));
  auto chosen = installer::current_ostrale_pack();
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, pack("1.0.4"));
  EXPECT_EQ(core.count("127.0.0.1", baseline_path), 1u);
}

TEST_F(PackChoice, NewerOrEqualTakesTheCurrentPackWithoutBaselineRequest) {
  serve(baseline_path, pack("1.0.4"));
  // 1.0.4 equals the baseline and 1.0.10 is newer only when compared by number. The baseline is
  // served throughout, so a needless request would succeed and show up in the count below.
  for (const char* version : {"1.0.4", "1.0.10", "2.0.0"}) {
    serve(current_path, pack(version));
    auto chosen = installer::current_ostrale_pack();
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(chosen->version, version);
  }
  EXPECT_EQ(core.count("127.0.0.1", baseline_path), 0u);
}

TEST_F(PackChoice, BaselineOfAnotherVersionIsRefused) {
  serve(current_path, pack("1.0.3"));
  // Being newer than the baseline does not help here: a pack served at the baseline address has to
  // be that exact revision.
  serve(baseline_path, pack("1.0.5"));
  auto chosen = installer::current_ostrale_pack();
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "Invalid Ostrale baseline pack");
}

TEST_F(PackChoice, PackOfAnotherLineIsRefusedWithoutBaselineRequest) {
  // Version 1.0.3 alone would lead to the baseline request. The pack is built for Minecraft
  // 1.21.1, and it must be refused for its line before versions are compared.
  installer::ModManifest test_line{"1.0.3", "1.21.1", "0.16.14", false, {}};
  test_line.files.push_back({"a.jar", "/api/v1/game/artifacts/1.0.3/a.jar", std::nullopt,
                             std::string(64, 'a'), 5});
  serve(current_path, test_line);
  serve(baseline_path, pack("1.0.4"));
  // The manifest is valid in general, so the refusal below comes from the pack line and not from a
  // malformed manifest.
  ASSERT_TRUE(installer::validate_mod_manifest(test_line).has_value());
  auto chosen = installer::current_ostrale_pack();
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "Invalid Ostrale production pack");
  EXPECT_EQ(core.count("127.0.0.1", baseline_path), 0u);
}

TEST_F(PackChoice, FetchFailuresPassUnchanged) {
  core.route("127.0.0.1", current_path, test::Reply::status_only(404));
  auto missing = installer::current_ostrale_pack();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Core API neposkytlo herní modpack (HTTP 404 Not Found).");

  // The current pack now loads but is too old, which moves the failure to the second request. Both
  // requests report a failed status in the same words.
  serve(current_path, pack("1.0.3"));
  core.route("127.0.0.1", baseline_path, test::Reply::status_only(503));
  auto no_baseline = installer::current_ostrale_pack();
  ASSERT_FALSE(no_baseline.has_value());
  EXPECT_EQ(no_baseline.error(), "Core API neposkytlo herní modpack (HTTP 503 Service Unavailable).");
}
}  // namespace
