// Finding the Ostrale profile prepared in the official launcher (temporary HOME) and building its plan.
#include "installer/launch/ostrale_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "installer/mods/mod_pins.hpp"
#include "installer/session/launch_check.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "support/json.hpp"
#include "world/install_world.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;

// A profile counts only if its mods folder holds a file with this name whose content matches the
// pinned hash of kMap.
const std::string kMapName = "kormeda-world-map-0.1.5.jar";
const std::string kMap = "world map mod bytes";
const std::string kProduction = "KORMEDA – modovaný svět 26.3";
const std::string kVersion = "fabric-loader-0.20.1-26.3";
// Every reason for rejecting a profile ends in this one message. The cases below therefore change
// a single detail of a good profile, so that the refusal can be traced to that detail.
const std::string kNone = "Chybí připravený profil KORMEDA 26.3 s ověřenou mapou.";
const std::string kSeveral = "Nalezeno více profilů. Pojmenuj produkční profil KORMEDA – modovaný svět 26.3.";

// A temporary home with the launcher's data folder and helpers to fill it.
struct Launcher {
  // Members are initialised in this order: home is derived from dir, and folder from home. The
  // seams come first so that they are destroyed last, after the temporary folder.
  test::Seams seams;
  test::TempDir dir;
  fs::path home = dir / "home";
  fs::path folder = home / "Library/Application Support/minecraft";

  Launcher() {
    // canonical() fails for a path that does not exist, so the folder has to be created before it
    // is resolved.
    fs::create_directories(folder);
    folder = fs::canonical(folder);  // profiles name the folder as the launcher resolves it
    // HOME keeps the unresolved path while folder is resolved. If the temporary folder is reached
    // through a link, the code under test has to resolve it by itself.
    seams.add(test::scoped_env("HOME", home.string()));
    seams.add(test::scoped_mod_pins({{{kMapName, support::sha256_hex(kMap)}}, {}}));
  }
  // A game folder below the launcher folder holding the world-map mod with `content`.
  fs::path game(const std::string& relative, const std::string& content = kMap) const {
    // An empty relative path puts the mod into the launcher folder itself and returns that folder
    // with a trailing slash. Calling this again for the same folder replaces the file's content,
    // which the status test uses to turn a wrong map into a right one.
    test::write_file(folder / relative / "mods" / kMapName, content);
    return folder / relative;
  }
  void profiles(const Json& profiles) const {
    test::write_file(folder / "launcher_profiles.json", Json{{"profiles", profiles}, {"version", 3}}.dump());
  }
};

// Builds an entry that matches by default. Cases pass another version or edit the result to spoil
// one field.
Json profile(const std::string& name, const fs::path& game_dir, const std::string& version = kVersion) {
  return Json{{"name", name}, {"lastVersionId", version}, {"gameDir", game_dir.string()}, {"type", "custom"}};
}

struct ProfileCase {
  // Becomes part of the test name, where GoogleTest allows only letters, digits and underscores,
  // and it has to be unique in the table.
  const char* name;
  // Prepares the launcher and returns the profile list.
  std::function<Json(const Launcher&)> prepare;
  std::string chosen;  // game folder relative to the launcher folder; "" when a message is expected
  std::string message;
};
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const ProfileCase kCases[] = {
    {"OnlyMatch",
     [](const Launcher& l) {
       return Json{{"a", profile(kProduction, l.game("profiles/ostrale"))}};
     },
     "profiles/ostrale", ""},
    {"PrefixWithOtherText",
     [](const Launcher& l) {
       // When only one profile matches, a name that starts with KORMEDA is enough, even without a
       // space after it.
       return Json{{"a", profile("KORMEDAtest", l.game("profiles/ostrale"))}};
     },
     "profiles/ostrale", ""},
    {"PrefixInLowerCase",
     [](const Launcher& l) {
       // The full production name apart from its case: the prefix is compared case-sensitively.
       return Json{{"a", profile("kormeda – modovaný svět 26.3", l.game("profiles/o"))}};
     },
     "", kNone},
    {"ShortName",
     [](const Launcher& l) {
       return Json{{"a", profile("KORMED", l.game("profiles/o"))}};
     },
     "", kNone},
    {"OtherVersion",
     [](const Launcher& l) {
       // The loader differs only in its last number, 0.20.0 and not 0.20.1, so the version has to
       // match completely.
       return Json{{"a", profile(kProduction, l.game("profiles/o"), "fabric-loader-0.20.0-26.3")}};
     },
     "", kNone},
    {"NameNotAString",
     [](const Launcher& l) {
       Json p = profile(kProduction, l.game("profiles/o"));
       // A name of the wrong type makes the profile a non-match. It must not turn into an error
       // about the whole list.
       p["name"] = 7;
       return Json{{"a", p}};
     },
     "", kNone},
    {"GameDirMissing",
     [](const Launcher& l) {
       Json p = profile(kProduction, l.game("profiles/o"));
       p.erase("gameDir");
       return Json{{"a", p}};
     },
     "", kNone},
    {"GameDirRelative",
     [](const Launcher& l) {
       // The folder and its map exist below the launcher folder, so the relative path is the only
       // thing left to refuse.
       l.game("profiles/o");
       return Json{{"a", profile(kProduction, "profiles/o")}};
     },
     "", kNone},
    {"GameDirIsTheLauncherFolder",
     [](const Launcher& l) {
       // The map is in place here too, but the game folder has to lie below the launcher folder
       // and may not be the folder itself. This path ends in a slash, and a later case repeats the
       // check without one.
       return Json{{"a", profile(kProduction, l.game(""))}};
     },
     "", kNone},
    {"GameDirInSiblingWithLauncherPrefix",
     [](const Launcher& l) {
       // The path starts with the same characters as the launcher folder but is its sibling. A
       // plain text prefix test would accept it, so the comparison has to work on whole path
       // components.
       test::write_file(l.folder.parent_path() / "minecraft-old/mods" / kMapName, kMap);
       return Json{{"a", profile(kProduction, l.folder.parent_path() / "minecraft-old")}};
     },
     "", kNone},
    {"GameDirWithTrailingSlash",
     [](const Launcher& l) {
       // A trailing slash names the same folder and is tolerated. The chosen folder is still
       // reported without it.
       return Json{{"a", profile(kProduction, l.game("profiles/ostrale").string() + "/")}};
     },
     "profiles/ostrale", ""},
    {"GameDirIsTheLauncherFolderWithoutSlash",
     [](const Launcher& l) {
       l.game("");
       return Json{{"a", profile(kProduction, l.folder)}};
     },
     "", kNone},
    {"GameDirWithDotDot",
     [](const Launcher& l) {
       l.game("profiles/o");
       // The path would normalise to profiles/o, which is a good folder, but a path containing
       // ".." is refused as written.
       return Json{{"a", profile(kProduction, l.folder / "profiles/x/../o")}};
     },
     "", kNone},
    {"GameDirThroughLinkedHome",
     [](const Launcher& l) {
       l.game("profiles/o");
       // The link leads to the right folder, yet the path as written does not start with the
       // resolved launcher folder.
       fs::create_directory_symlink(l.folder, l.home / "linked");
       return Json{{"a", profile(kProduction, l.home / "linked/profiles/o")}};
     },
     "", kNone},
    {"GameDirIsALinkInside",
     [](const Launcher& l) {
       l.game("profiles/o");
       // Both the link and its target are inside the launcher folder, so being inside is not
       // enough: the game folder may not be a link.
       fs::create_directory_symlink(l.folder / "profiles/o", l.folder / "profiles/link");
       return Json{{"a", profile(kProduction, l.folder / "profiles/link")}};
     },
     "", kNone},
    {"MapIsALinkToACorrectCopy",
     [](const Launcher& l) {
       test::write_file(l.folder / "copy.jar", kMap);
       fs::create_directories(l.folder / "profiles/o/mods");
       // The linked file has the right bytes and the right hash. It is refused because the map
       // itself must be a regular file and not a link.
       fs::create_symlink(l.folder / "copy.jar", l.folder / "profiles/o/mods" / kMapName);
       return Json{{"a", profile(kProduction, l.folder / "profiles/o")}};
     },
     "", kNone},
    {"MapWithOtherContent",
     [](const Launcher& l) {
       // One extra byte changes the hash, while the name and the place stay right.
       return Json{{"a", profile(kProduction, l.game("profiles/o", kMap + "!"))}};
     },
     "", kNone},
    {"MapMissing",
     [](const Launcher& l) {
       fs::create_directories(l.folder / "profiles/o/mods");
       return Json{{"a", profile(kProduction, l.folder / "profiles/o")}};
     },
     "", kNone},
    {"ProductionChosenWhateverTheKeyOrder",
     [](const Launcher& l) {
       // Both profiles match, and the exact production name decides between them. The next case
       // swaps the keys to show that the position in the list plays no part.
       return Json{{"a", profile("KORMEDA test", l.game("profiles/test"))},
                   {"z", profile(kProduction, l.game("profiles/production"))}};
     },
     "profiles/production", ""},
    {"ProductionChosenWhenItSortsFirst",
     [](const Launcher& l) {
       return Json{{"a", profile(kProduction, l.game("profiles/production"))},
                   {"z", profile("KORMEDA test", l.game("profiles/test"))}};
     },
     "profiles/production", ""},
    {"TwoNamedLikeProduction",
     [](const Launcher& l) {
       // Two profiles bear the exact name, so it cannot decide, and the lookup refuses to guess.
       return Json{{"a", profile(kProduction, l.game("profiles/one"))},
                   {"b", profile(kProduction, l.game("profiles/two"))}};
     },
     "", kSeveral},
    {"TwoWithOtherNames",
     [](const Launcher& l) {
       // Both names have the prefix but neither is the production name, so nothing singles one
       // out.
       return Json{{"a", profile("KORMEDA one", l.game("profiles/one"))},
                   {"b", profile("KORMEDA two", l.game("profiles/two"))}};
     },
     "", kSeveral},
    {"NonMatchingProductionNameDoesNotCount",
     [](const Launcher& l) {
       return Json{{"a", profile("KORMEDA one", l.game("profiles/one"))},
                   {"b", profile(kProduction, l.game("profiles/bad", "other"))},
                   {"c", profile("KORMEDA two", l.game("profiles/two"))}};
     },
     "", kSeveral},
    {"MatchSortingLastAmongFifty",
     [](const Launcher& l) {
       Json profiles = Json::object();
       for (int i = 0; i < 50; ++i) {
         // Starting at 10 keeps the numbers at two digits, from profile-10 to profile-59, so the
         // keys sort evenly and "zzz" comes after all of them. A search that gave up early would
         // miss the match.
         profiles["profile-" + std::to_string(10 + i)] =
             profile("Vanilla " + std::to_string(i), l.folder / ("profiles/v" + std::to_string(i)), "1.21.4");
       }
       profiles["zzz"] = profile(kProduction, l.game("profiles/ostrale"));
       return profiles;
     },
     "profiles/ostrale", ""},
};

class Lookup : public ::testing::TestWithParam<ProfileCase> {
 protected:
  Launcher launcher;
};

TEST_P(Lookup, ChoosesTheRightProfileOrNone) {
  // The folders and the list have to be in place before the lookup, which reads them from disk
  // through HOME.
  launcher.profiles(GetParam().prepare(launcher));
  auto found = installer::ostrale_profile();
  if (GetParam().chosen.empty()) {
    ASSERT_FALSE(found) << found->game_dir;
    EXPECT_EQ(found.error(), GetParam().message);
  } else {
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->launcher_dir, fs::canonical(launcher.folder));
    // Both sides are compared in resolved form, so a result that still went through a link would
    // fail.
    EXPECT_EQ(found->game_dir, fs::canonical(launcher.folder / GetParam().chosen));
  }
}

// The third argument names each test after its case, so a failure shows the case name and not an
// index.
INSTANTIATE_TEST_SUITE_P(Table, Lookup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
  const char* name;
  std::function<void(const Launcher&)> prepare;
  std::string message;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// These cases break the profile list or the way to it, before any single profile is looked at.
// Each problem keeps its own message, unlike the rejected profiles above. A missing, array or null
// "profiles" member counts as having no profiles, and a missing launcher folder passes on the
// system's error text.
const ListCase kListCases[] = {
    {"ProfilesMissing", [](const Launcher& l) { test::write_file(l.folder / "launcher_profiles.json", "{}"); },
     "Chybí profily Minecraftu"},
    {"ProfilesArray",
     [](const Launcher& l) { test::write_file(l.folder / "launcher_profiles.json", R"({"profiles":[]})"); },
     "Chybí profily Minecraftu"},
    {"ProfilesNull",
     [](const Launcher& l) { test::write_file(l.folder / "launcher_profiles.json", R"({"profiles":null})"); },
     "Chybí profily Minecraftu"},
    {"ListIsALink",
     [](const Launcher& l) {
       // The target of the link is a readable list with no entries, so the message about links can
       // only come from the link itself.
       test::write_file(l.home / "profiles.json", R"({"profiles":{}})");
       fs::create_symlink(l.home / "profiles.json", l.folder / "launcher_profiles.json");
     },
     "Symbolický odkaz v instalační cestě"},
    {"NoLauncherFolder", [](const Launcher& l) { fs::remove_all(l.folder); }, "No such file or directory (os error 2)"},
    {"HomeUnset", [](const Launcher&) { unsetenv("HOME"); }, "Chybí domovská složka"},
};

class ProfileList : public ::testing::TestWithParam<ListCase> {
 protected:
  Launcher launcher;
};

TEST_P(ProfileList, RefusedWithItsMessage) {
  GetParam().prepare(launcher);
  auto found = installer::ostrale_profile();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileList, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OstraleProfileStatus, ReportedReadyOnlyWithAVerifiedProfile) {
  Launcher launcher;
  // Both tools are pointed at a path that is not created here, so the status does not depend on
  // the disk or the Java installed on the machine running the test.
  auto df = test::scoped_tool(&platform::ToolPaths::df, launcher.dir / "none");
  auto java_home = test::scoped_tool(&platform::ToolPaths::java_home, launcher.dir / "none");
  const platform::App app = test::app_with_data_dir(launcher.dir / "data");
  // Name, version and folder are right and only the map content is wrong, so readiness has to
  // depend on the hash.
  launcher.profiles(Json{{"a", profile(kProduction, launcher.game("profiles/ostrale", "wrong"))}});
  auto before = test::command(app, "runtime_status");
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(Json::parse(*before)["ostraleProfileReady"], false);
  // Only the map file is rewritten, and the profile list stays as it was. The second call must
  // look at the disk again and not repeat the earlier answer.
  launcher.game("profiles/ostrale");
  auto after = test::command(app, "runtime_status");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(Json::parse(*after)["ostraleProfileReady"], true);
}

TEST(OstralePlan, LauncherWithoutJava25FailsAndStaysUntouched) {
  Launcher launcher;
  launcher.profiles(Json{{"a", profile(kProduction, launcher.game("profiles/ostrale"))}});
  auto found = installer::ostrale_profile();
  ASSERT_TRUE(found) << found.error();
  // The runtime folder given here is a different one from the "runtime" folder inside the launcher
  // folder that is checked below.
  auto plan = installer::build_ostrale_plan(launcher.dir / "runtime", *found);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "Chybí spravovaná Java");
  // The failed attempt must not have created a Java folder in the launcher's own data: it is only
  // read here.
  EXPECT_FALSE(fs::exists(launcher.folder / "runtime"));
}

// The launcher folder holding a verified Ostrale installation and its Java 25 runtime; returns that Java home.
fs::path prepare_launcher_files(const Launcher& launcher, test::VendorWorld& world) {
  // The vendor files have to be installed before they are copied, since files_base is the source
  // of the copy below.
  world.install();
  fs::copy(world.files_base, launcher.folder, fs::copy_options::recursive);
  const fs::path java_home =
      launcher.folder / "runtime/java-runtime-epsilon/mac-os-arm64/java-runtime-epsilon/jre.bundle/Contents/Home";
  // fs::copy creates only the last folder of its target, so the deep path has to be made first.
  // Copying into an existing folder puts the content of the source directly inside it.
  fs::create_directories(java_home);
  fs::copy(world.java_home, java_home, fs::copy_options::recursive);
  // The profile is added after the copy, so the map and the list are written into the finished
  // launcher folder.
  launcher.profiles(Json{{"a", profile(kProduction, launcher.game("profiles/ostrale"))}});
  return java_home;
}

TEST(OstralePlan, LaunchCheckVerifiesThePreparedProfile) {
  Launcher launcher;
  test::VendorWorld world(launcher.dir / "vendor", installer::PlanLine::ostrale);
  prepare_launcher_files(launcher, world);
  // No profile is passed: the check has to find the prepared one through HOME. The versions
  // expected below are the two parts of kVersion, fabric-loader-0.20.1-26.3.
  auto check = installer::launch_check(world.root);
  ASSERT_TRUE(check) << check.error();
  EXPECT_EQ(check->minecraft, "26.3");
  EXPECT_EQ(check->fabric, "0.20.1");
}

TEST(OstralePlan, VerifiedLauncherFilesGiveThePlan) {
  Launcher launcher;
  test::VendorWorld world(launcher.dir / "vendor", installer::PlanLine::ostrale);
  const fs::path java_home = prepare_launcher_files(launcher, world);

  auto found = installer::ostrale_profile();
  ASSERT_TRUE(found) << found.error();
  // The plan gets the vendor world's root, but the expected paths below all lie in the launcher
  // folder, so the game, Java and assets are used where the launcher keeps them.
  auto plan = installer::build_ostrale_plan(world.root, *found);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->game_dir, fs::canonical(launcher.folder / "profiles/ostrale"));
  // Only the Java home is resolved, and bin/java is appended to it afterwards.
  EXPECT_EQ(plan->java, fs::canonical(java_home) / "bin/java");
  EXPECT_EQ(plan->assets_root, fs::canonical(launcher.folder) / "assets");
}
}  // namespace
