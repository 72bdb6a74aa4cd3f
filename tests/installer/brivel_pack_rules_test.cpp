/*
 * Drives partner_pack with small variations of one acceptable manifest and check_file with real
 * files, then compares each outcome with success or a fixed error text. The table cases change one
 * property at a time, so a failing case points at the rule it touches. Both fixtures pin the
 * digest of kRefusedContent as blocked before the test body runs. The table can then name that
 * digest in a manifest, while the file tests write the matching bytes to disk.
 */
#include "installer/brivel/pack_rules.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/digest.hpp"
#include "world/digests.hpp"
#include "world/pins.hpp"
#include "world/outcome.hpp"
#include "world/temp_dir.hpp"

namespace {
using installer::ModEntry;
using installer::ModManifest;

const std::string kRefusedContent = "a mod the catalog refuses";
// Computed from the line above, so the two must stay in this order: within one source file globals
// are initialized top to bottom.
const std::string kBlocked = support::sha256_hex(kRefusedContent);
constexpr std::uint64_t kMiB128 = 134'217'728;

// The defaults make an entry that passes: a 128-digit SHA-512, no SHA-256 and a URL that ends in
// the entry's own name. Cases then spoil a single field.
ModEntry file(const std::string& name, std::uint64_t size = 1000) {
  return {name, "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/" + name, std::string(128, 'e'), std::nullopt,
          size};
}

// Numbered names keep the entries distinct, so a count or size case cannot fail on the
// duplicate-name rule instead.
ModManifest modded(int count, std::uint64_t size = 1000) {
  ModManifest pack{"7", "26.3", "0.20.1", false, {}};
  for (int i = 0; i < count; ++i) pack.files.push_back(file("mod-" + std::to_string(i) + ".jar", size));
  return pack;
}

// The manifest is built by a function, so it is made inside the running test and not during static
// initialization. A null error means the pack must be accepted.
struct PackCase {
  const char* name;
  std::function<ModManifest()> pack;
  const char* error;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

const char* kUnsupported = "Unsupported Brivel modpack";
const char* kUnapproved = "Unapproved mod artifact";

// Limits are tested in pairs, the last accepted value and the first refused one. 120 files pass
// and 121 fail. Eight files of 134217728 bytes add up to 1073741824, exactly 1 GiB, and pass; a
// ninth brings 1207959552 and fails. A single file may have 134217728 bytes but not one more, and
// not zero. An entry needs exactly one of the two digests, so both together and neither are
// refused alike.
const PackCase kCases[] = {
    {"OneFile", [] { return modded(1); }, nullptr},
    {"ModdedWithoutFiles", [] { return modded(0); }, nullptr},
    {"HundredTwentyFiles", [] { return modded(120); }, nullptr},
    {"HundredTwentyOneFiles", [] { return modded(121); }, kUnsupported},
    {"VanillaWithoutFiles", [] { auto p = modded(0); p.fabric_version = ""; return p; }, nullptr},
    {"VanillaWithFile", [] { auto p = modded(1); p.fabric_version = ""; return p; }, kUnsupported},
    {"OtherGame", [] { auto p = modded(1); p.minecraft_version = "1.21.1"; return p; }, kUnsupported},
    {"OtherLoader", [] { auto p = modded(1); p.fabric_version = "0.16.14"; return p; }, kUnsupported},
    {"TestOnly", [] { auto p = modded(1); p.test_only = true; return p; }, kUnsupported},
    {"EightLargestFiles", [] { return modded(8, kMiB128); }, nullptr},
    {"NineLargestFiles", [] { return modded(9, kMiB128); }, "Modpack exceeds size limit"},
    {"EmptyFile", [] { return modded(1, 0); }, kUnapproved},
    {"FileTooLarge", [] { return modded(1, kMiB128 + 1); }, kUnapproved},
    {"NamesDifferInCase", [] { auto p = modded(0); p.files = {file("Lithium.jar"), file("lithium.jar")}; return p; }, kUnapproved},
    {"UpperCaseExtension", [] { auto p = modded(0); p.files = {file("lithium.JAR")}; return p; }, kUnapproved},
    {"BothDigests", [] { auto p = modded(1); p.files[0].sha256 = std::string(64, 'a'); return p; }, kUnapproved},
    {"NoDigest", [] { auto p = modded(1); p.files[0].sha512.reset(); return p; }, kUnapproved},
    {"Sha256Only", [] { auto p = modded(1); p.files[0].sha512.reset(); p.files[0].sha256 = std::string(64, 'A'); return p; }, nullptr},
    {"ShortSha512", [] { auto p = modded(1); p.files[0].sha512 = std::string(127, 'e'); return p; }, kUnapproved},
    {"BlockedSha256", [] { auto p = modded(1); p.files[0].sha512.reset(); p.files[0].sha256 = kBlocked; return p; }, kUnapproved},
    {"BlockedSha256InCapitalsPassesRules", [] { auto p = modded(1); p.files[0].sha512.reset(); p.files[0].sha256 = test::upper_case(kBlocked); return p; }, nullptr},
    {"CoreApiPath", [] { auto p = modded(1); p.files[0].url = "/kormeda/downloads/ostrale/mod-0.jar"; return p; }, kUnapproved},
    {"OtherHost", [] { auto p = modded(1); p.files[0].url = "https://example.com/data/AANobbMI/versions/Xy12Zw34/mod-0.jar"; return p; }, kUnapproved},
};

class PartnerPack : public ::testing::TestWithParam<PackCase> {
 protected:
  test::Restore pins_ = test::use_mod_pins(kBlocked);
};

TEST_P(PartnerPack, Rules) {
  // A null error becomes the empty string, which has_outcome takes as the expected success.
  auto result = installer::brivel::partner_pack(GetParam().pack());
  EXPECT_TRUE(test::has_outcome(result, GetParam().error ? GetParam().error : ""));
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, PartnerPack, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class BlockedContent : public ::testing::Test {
 protected:
  test::Restore pins_ = test::use_mod_pins(kBlocked);
  test::TempDir dir;
};

TEST_F(BlockedContent, RefusesFileWhoseDigestIsBlocked) {
  auto path = test::write_file(dir / "refused.jar", kRefusedContent);
  auto result = installer::brivel::check_file(path);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Blocked modpack content");
}

TEST_F(BlockedContent, AcceptsOtherContent) {
  // One added space gives another SHA-256, so the check must depend on the digest of the whole
  // content.
  auto path = test::write_file(dir / "fine.jar", kRefusedContent + " ");
  EXPECT_TRUE(installer::brivel::check_file(path).has_value());
}

TEST_F(BlockedContent, MissingFileGivesIoText) {
  auto result = installer::brivel::check_file(dir / "absent.jar");
  ASSERT_FALSE(result.has_value());
  // Error 2 is ENOENT. A missing file has to report the system's error and must not pass as
  // unblocked or be called blocked.
  EXPECT_NE(result.error().find("(os error 2)"), std::string::npos) << result.error();
}
}  // namespace
