/*
 * Builds launch plans from a complete imitation installation and checks both the plan and the
 * exact message when something in it is wrong. A VendorWorld fills a temporary folder; a test
 * changes its files, documents or pins, calls install(), and passes the world's paths to
 * build_verified_plan through plan_of. Most failures are rows of parameter tables, each run in a
 * fresh world, so rows cannot influence each other. When a document is changed on purpose, its
 * pins must follow it if a check behind the digest is to be reached. The later tests cover the
 * install marker, single artifacts, profile normalisation, the built-in pins and downloading
 * again.
 */
#include "installer/launch/launch_plan.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/metadata/profile_digest.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "world/digests.hpp"
#include "world/outcome.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using installer::PlanLine;
using support::Json;

// Takes every folder and the plan line from the world, so a test needs to change only the world
// before calling it.
support::Result<installer::LaunchPlan> plan_of(const test::VendorWorld& w) {
  return installer::build_verified_plan(w.root, w.game_dir, w.files_base, w.java_home, w.line);
}

// Joins with ':' as the class path does, with no separator before the first entry; an empty list
// gives an empty string.
std::string joined(const std::vector<fs::path>& entries) {
  std::string out;
  for (const auto& e : entries) out += (out.empty() ? "" : ":") + e.string();
  return out;
}

// Reads the index from disk, so it shows what the last accepted change stored and not the world's
// initial state.
Json stored_asset_objects(const test::VendorWorld& w) {
  return Json::parse(test::read_file(w.files_base / "assets/indexes/17.json"))["objects"];
}

// The hash of the stored index's first object ("" when the index has none).
std::string first_asset_hash(const test::VendorWorld& w) {
  const Json objects = stored_asset_objects(w);
  // The empty case is answered first because begin() of an empty object must not be dereferenced.
  return objects.empty() ? std::string() : objects.begin()->at("hash").get<std::string>();
}

// Objects lie in a folder named after the first two characters of their hash: ab12... is found at
// assets/objects/ab/ab12...
fs::path asset_path(const test::VendorWorld& w, const std::string& hash) {
  return w.files_base / "assets/objects" / hash.substr(0, 2) / hash;
}

// The expected summary of one plan line. The pointers refer to string literals, so rows can be
// copied without owning anything.
struct LineCase {
  PlanLine line;
  const char* minecraft;
  const char* fabric;
  const char* main_class;
  const char* java_version;
  std::uint64_t classpath_entries;
};

// Lets the test framework name the row in a failure; without it the raw bytes of the struct would
// be printed.
void PrintTo(const LineCase& c, std::ostream* os) { *os << "line " << static_cast<int>(c.line); }

class PlanOfEachLine : public testing::TestWithParam<LineCase> {};

TEST_P(PlanOfEachLine, SummarisesAVerifiedInstallation) {
  const auto& c = GetParam();
  test::TempDir dir;
  test::VendorWorld world(dir.path(), c.line);
  world.install();
  auto plan = plan_of(world);
  ASSERT_TRUE(plan.has_value()) << plan.error();

  const installer::LaunchCheck& check = plan->check;
  EXPECT_EQ(check.minecraft, c.minecraft);
  EXPECT_EQ(check.fabric, c.fabric);
  EXPECT_EQ(check.main_class, c.main_class);
  EXPECT_EQ(check.ram_mb, 4096u);
  EXPECT_EQ(check.java_version, c.java_version);
  EXPECT_EQ(check.classpath_entries, c.classpath_entries);
  EXPECT_EQ(check.arm64_native_jars, 2u);
  EXPECT_EQ(check.checked_assets, 4u);
  EXPECT_TRUE(check.authentication_required);

  // Arguments stay templates in the plan. The placeholders are not filled here, so neither the
  // token nor the folders appear in the lists.
  std::vector<std::string> jvm = {"-XstartOnFirstThread", "-Djava.library.path=${natives_directory}", "-cp",
                                  "${classpath}"};
  // Only the Fabric lines add this argument. The spaces around the class name belong to its value
  // and must survive unchanged, making five JVM arguments instead of four.
  if (c.line != PlanLine::vanilla) jvm.push_back("-DFabricMcEmu= net.minecraft.client.main.Main ");
  const std::vector<std::string> game = {"--username",    "${auth_player_name}", "--gameDir",
                                         "${game_directory}", "--accessToken", "${auth_access_token}"};
  EXPECT_EQ(plan->jvm_args, jvm);
  EXPECT_EQ(plan->game_args, game);
  EXPECT_EQ(check.jvm_argument_count, jvm.size());
  EXPECT_EQ(check.game_argument_count, game.size());

  // Checks the world's own list first, so that a wrong fixture is told apart from a wrong plan.
  ASSERT_EQ(world.expected_classpath.size(), c.classpath_entries);
  EXPECT_EQ(plan->classpath, joined(world.expected_classpath));
  EXPECT_EQ(plan->java, world.java_home / "bin/java");
  EXPECT_EQ(plan->game_dir, world.game_dir);
  EXPECT_EQ(plan->asset_index, "17");
  EXPECT_EQ(plan->assets_root, world.files_base / "assets");
}

// The test release runs on Java 21, the other two lines on Java 25. An empty Fabric version goes
// with the plain Minecraft main class and the shortest class path.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlanOfEachLine,
    testing::Values(LineCase{PlanLine::test_release, "1.21.1", "0.16.14",
                             "net.fabricmc.loader.impl.launch.knot.KnotClient", "21.0.7", 10},
                    LineCase{PlanLine::ostrale, "26.3", "0.20.1", "net.fabricmc.loader.impl.launch.knot.KnotClient",
                             "25.0.1", 9},
                    LineCase{PlanLine::vanilla, "26.3", "", "net.minecraft.client.main.Main", "25.0.1", 6}));

TEST(LaunchPlan, ClasspathListsFabricThenGameLibrariesThenClient) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  world.install();
  auto plan = plan_of(world);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  const std::string& cp = plan->classpath;
  const auto fabric = cp.find("fabric-loader-0.16.14.jar");
  const auto game = cp.find("brigadier-1.3.10.jar");
  const auto client = cp.find("versions/1.21.1/1.21.1.jar");
  ASSERT_NE(fabric, std::string::npos);
  // npos is the largest value, so a missing game library would pass this comparison but fail the
  // next one. A missing client is caught by the ends_with check.
  EXPECT_LT(fabric, game);
  EXPECT_LT(game, client);
  EXPECT_TRUE(cp.ends_with("versions/1.21.1/1.21.1.jar"));
  // The searched text includes ".jar", so it does not match names ending in
  // natives-macos-arm64.jar, which belong on the class path.
  EXPECT_EQ(cp.find("natives-macos.jar"), std::string::npos) << "Intel natives stay off the classpath";
  EXPECT_EQ(cp.find("natives-linux"), std::string::npos);
}

// One change to a complete world per row; the plan then passes or fails with exactly this message.
struct Change {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* label;
  PlanLine line;
  std::function<void(test::VendorWorld&)> apply;
  std::string message;  // empty: the plan still passes
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.label; }

class OneChange : public testing::TestWithParam<Change> {};

TEST_P(OneChange, PassesOrFailsWithItsMessage) {
  const auto& c = GetParam();
  test::TempDir dir;
  test::VendorWorld world(dir.path(), c.line);
  // The change comes before install(), which does not bring back what a row removed or damaged:
  // the row that deletes bin/java still expects Java to be missing. Changed pins are in place by
  // the time the plan is built.
  c.apply(world);
  world.install();
  auto plan = plan_of(world);
  EXPECT_TRUE(test::has_outcome(plan, c.message));
}

// Works on its own copy of the document, so the world's version stays as it was until the caller
// passes the result to accept_version.
Json without_libraries(Json version, const std::function<bool(const std::string&)>& drop) {
  Json kept = Json::array();
  for (auto& library : version["libraries"]) {
    if (!drop(library["name"].get<std::string>())) kept.push_back(library);
  }
  version["libraries"] = kept;
  return version;
}

using Step = std::function<void(test::VendorWorld&)>;
using Edit = std::function<void(Json&)>;

// A step that edits a copy of one document of the world and stores the result as `store` does.
Step edited(Json (*read)(const test::VendorWorld&), void (*store)(test::VendorWorld&, const Json&), Edit edit) {
  // Everything is captured by value because the step outlives this call. The document is read when
  // the step runs, so the edit sees the world of its own test. read and store are plain function
  // pointers, which lambdas passed for them can become only while they capture nothing.
  return [read, store, edit](test::VendorWorld& w) {
    Json document = read(w);
    edit(document);
    store(w, document);
  };
}
// Returns a copy, so an edit cannot reach the world except through the store function.
Json profile_of(const test::VendorWorld& w) { return w.profile; }
Json version_of(const test::VendorWorld& w) { return w.version; }

// Written as they are, the pins no longer match the documents; accepted, the pins follow them.
Step profile_written(Edit edit) {
  return edited(profile_of, [](test::VendorWorld& w, const Json& p) { w.write_profile_text(p.dump(2)); }, edit);
}
// Used to reach the checks behind the digest: a profile that inherits from "1.21" matches its pin
// here and must still be refused for its content.
Step profile_accepted(Edit edit) {
  return edited(profile_of, [](test::VendorWorld& w, const Json& p) { w.accept_profile(p); }, edit);
}
// Leaves the pins on the old document, so even a change of the type field has to be refused.
Step version_written(Edit edit) {
  return edited(version_of, [](test::VendorWorld& w, const Json& v) { w.write_version(v); }, edit);
}
Step version_accepted(Edit edit) {
  return edited(version_of, [](test::VendorWorld& w, const Json& v) { w.accept_version(v); }, edit);
}
// The edit receives only the objects, keyed by asset name, and not the index around them.
Step assets_accepted(Edit edit) {
  return edited(stored_asset_objects, [](test::VendorWorld& w, const Json& objects) { w.accept_asset_objects(objects); },
                edit);
}

// The client jar moved into the version folder of the profile.
void client_moved_to_profile_folder(test::VendorWorld& w) {
  fs::create_directories(w.files_base / "versions" / w.profile_id);
  fs::rename(w.files_base / w.client_relative(), w.files_base / "versions" / w.profile_id / (w.profile_id + ".jar"));
}

std::vector<Change> changes() {
  const PlanLine t = PlanLine::test_release;
  // In the Java rows the part of JAVA_VERSION before the first dot must equal the line's number:
  // "21.0.7", a bare 21 and a line ending in a carriage return pass on the test release. 25.0.1 is
  // refused there although it is newer, and JAVA_RUNTIME_VERSION does not stand in for the missing
  // line.
  return {
      {"java_release_21_0_7", t, [](auto& w) { w.write_java("JAVA_VERSION=\"21.0.7\"", "21.0.7"); }, ""},
      {"java_release_without_dot", t, [](auto& w) { w.write_java("JAVA_VERSION=21", "21"); }, ""},
      {"java_release_17", t, [](auto& w) { w.write_java("JAVA_VERSION=\"17.0.2\"", "17.0.2"); },
       "Vyžaduje se Java 21"},
      {"java_release_25_on_line_0", t, [](auto& w) { w.write_java("JAVA_VERSION=\"25.0.1\"", "25.0.1"); },
       "Vyžaduje se Java 21"},
      {"java_release_not_a_number", t, [](auto& w) { w.write_java("JAVA_VERSION=\"x21\"", "21"); },
       "Vyžaduje se Java 21"},
      {"java_release_crlf", t, [](auto& w) { w.write_java("JAVA_VERSION=\"21.0.7\"\r", "21.0.7"); }, ""},
      {"java_release_without_version_line", t, [](auto& w) { w.write_java("JAVA_RUNTIME_VERSION=\"21\"", "21"); },
       "Chybí verze Javy"},
      {"java_executable_missing", t, [](auto& w) { fs::remove(w.java_home / "bin/java"); },
       "Chybí spravovaná Java"},
      {"line_1_needs_java_25", PlanLine::ostrale, [](auto& w) { w.write_java("JAVA_VERSION=\"21.0.7\"", "21"); },
       "Vyžaduje se Java 25"},
      {"ram_8192", t, [](auto& w) { w.write_settings_ram(8192); }, ""},
      {"ram_8704_before_any_game_file", t,
       [](auto& w) {
         // 8192 is the highest accepted value, as the row above shows. With the game files gone as
         // well, the RAM message proves that the limit is checked before any of them.
         w.write_settings_ram(8704);
         fs::remove_all(w.files_base);
       },
       "Pro první test nastav nejvýše 8192 MiB RAM"},
      {"profile_rekeyed_and_reindented", t,
       [](auto& w) {
         // OrderedJson keeps the order of insertion, so filling it from the reversed keys gives
         // another text with the same content. The digest is taken of the normalised form and must
         // not change.
         support::OrderedJson reordered;
         std::vector<std::string> keys;
         for (auto& [key, value] : w.profile.items()) keys.push_back(key);
         for (auto it = keys.rbegin(); it != keys.rend(); ++it) reordered[*it] = w.profile[*it];
         w.write_profile_text(reordered.dump(4));
       },
       ""},
      {"profile_compact", t, [](auto& w) { w.write_profile_text(w.profile.dump()); }, ""},
      {"profile_time_changed", t,
       profile_written([](Json& p) {
         // Only the two top-level times are left out of the digest. A "time" inside a library
         // still counts, as a row below shows.
         p["time"] = "2030-01-01T00:00:00+0000";
         p["releaseTime"] = "2030-01-01T00:00:00+0000";
       }),
       ""},
      {"profile_time_removed", t,
       profile_written([](Json& p) { p.erase("time"); }),
       ""},
      {"profile_type_changed", t,
       profile_written([](Json& p) { p["type"] = "snapshot"; }),
       "Invalid pinned Fabric profile"},
      {"profile_nested_time_changed", t,
       profile_written([](Json& p) { p["libraries"][0]["time"] = "x"; }),
       "Invalid pinned Fabric profile"},
      {"profile_library_url_changed", t,
       profile_written([](Json& p) { p["libraries"][0]["url"] = "https://maven.fabricmc.net"; }),
       "Invalid pinned Fabric profile"},
      {"profile_not_an_object", t, [](auto& w) { w.write_profile_text("[1,2]"); }, "Invalid Fabric profile"},
      {"profile_pinned_with_wrong_inherits", t,
       profile_accepted([](Json& p) { p["inheritsFrom"] = "1.21"; }),
       "Invalid pinned Fabric profile"},
      {"profile_pinned_with_vanilla_main_class", t,
       profile_accepted([](Json& p) { p["mainClass"] = "net.minecraft.client.main.Main"; }),
       "Invalid pinned Fabric profile"},
      {"profile_pinned_without_id", t,
       profile_accepted([](Json& p) { p.erase("id"); }),
       "Chybí metadata: id"},
      {"version_only_first_pin", t,
       [](auto& w) {
         // Either of the two pins is enough. The digest is copied to the first place before the
         // second is overwritten; the other order would lose it.
         w.pins.version_1_21_1.first = w.pins.version_1_21_1.second;
         w.pins.version_1_21_1.second = std::string(40, '0');
       },
       ""},
      {"version_changed_after_pinning", t,
       version_written([](Json& v) { v["type"] = "snapshot"; }),
       "Neověřená metadata Minecraftu. Vyžaduje se schválený instalační profil."},
      {"version_pinned_with_java_17", t,
       version_accepted([](Json& v) { v["javaVersion"]["majorVersion"] = 17; }),
       "Invalid pinned Fabric profile"},
      {"vanilla_with_java_21", PlanLine::vanilla,
       version_accepted([](Json& v) { v["javaVersion"]["majorVersion"] = 21; }),
       "Invalid vanilla profile"},
      {"vanilla_with_fabric_main_class", PlanLine::vanilla,
       version_accepted([](Json& v) { v["mainClass"] = "net.fabricmc.loader.impl.launch.knot.KnotClient"; }),
       "Invalid vanilla profile"},
      {"unpinned_fabric_library_without_digest", t,
       [](auto& w) {
         Json p = w.profile;
         p["libraries"].push_back(Json{{"name", "com.example:unpinned:1.0"}, {"url", "https://maven.fabricmc.net/"}});
         // The jar is present, so the refusal can only come from the missing checksum and not from
         // a missing file.
         test::write_file(w.files_base / "libraries/com/example/unpinned/1.0/unpinned-1.0.jar", "jar");
         w.accept_profile(p);
       },
       "Chybí kontrolní součet knihovny Fabric"},
      {"fabric_library_own_sha256_wins_over_pin", t,
       profile_accepted([](Json& p) {
         // The jar on disk still matches its pin, so the failure shows that the profile's own
         // digest is the one compared.
         p["libraries"][3]["sha256"] = std::string(64, 'a');  // fabric-loader, which the pins also name
       }),
       "Neplatná Fabric knihovna: libraries/net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar"},
      {"fabric_library_non_string_sha256_skips_sha1", t,
       profile_accepted([](Json& p) {
         p["libraries"][0]["sha256"] = 5;  // asm: its sha1 is then not used, and no pin names it
       }),
       "Chybí kontrolní součet knihovny Fabric"},
      {"fabric_library_missing", t,
       [](auto& w) { fs::remove(w.files_base / "libraries/org/ow2/asm/asm/9.8/asm-9.8.jar"); },
       "Chybí Fabric knihovna: libraries/org/ow2/asm/asm/9.8/asm-9.8.jar"},
      {"fabric_library_damaged", t,
       [](auto& w) { test::write_file(w.files_base / "libraries/org/ow2/asm/asm/9.8/asm-9.8.jar", "x"); },
       "Neplatná Fabric knihovna: libraries/org/ow2/asm/asm/9.8/asm-9.8.jar"},
      {"fabric_library_for_another_system_skipped", t,
       profile_accepted([](Json& p) {
         // This entry has no address, digest or file; if the rule for Windows did not leave it
         // out, the plan would fail.
         p["libraries"].push_back(Json{{"name", "com.example:windows-only:1.0"},
                                       {"rules", Json::array({Json{{"action", "allow"},
                                                                   {"os", Json{{"name", "windows"}}}}})}});
       }),
       ""},
      {"pinned_loader_digest_wrong", t, [](auto& w) { w.pins.fabric_loader_0_16_14 = std::string(64, 'b'); },
       "Neplatná Fabric knihovna: libraries/net/fabricmc/fabric-loader/0.16.14/fabric-loader-0.16.14.jar"},
      {"only_intel_natives", t,
       [](auto& w) {
         // Removes just the ARM64 natives. The Intel ones stay in the document and must not be
         // counted in their place.
         w.accept_version(without_libraries(w.version, [](const std::string& n) {
           return n.ends_with("natives-macos-arm64");
         }));
       },
       "Chybí nativní knihovny ARM64"},
      {"intel_natives_absent_from_disk", t,
       [](auto& w) { fs::remove(w.files_base / "libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-macos.jar"); },
       ""},
      {"game_library_damaged", t,
       [](auto& w) {
         test::write_file(w.files_base / "libraries/com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar", "x");
       },
       "Chybí nebo je poškozený soubor: libraries/com/mojang/brigadier/1.3.10/brigadier-1.3.10.jar. Spusť opravu "
       "instalace."},
      {"game_library_for_linux_absent", t,
       [](auto& w) {
         // A library left out for this system is not looked for on disk, so its absence changes
         // nothing.
         fs::remove(w.files_base / "libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar");
       },
       ""},
      {"game_library_needs_native_extraction", t,
       version_accepted([](Json& v) { v["libraries"][0]["natives"] = Json{{"osx", "natives-osx"}}; }),
       "Tento profil vyžaduje samostatnou extrakci nativních knihoven"},
      {"game_library_without_size", t,
       version_accepted([](Json& v) { v["libraries"][0]["downloads"]["artifact"].erase("size"); }),
       "Chybí velikost souboru"},
      {"client_only_in_profile_folder_line_0", t,
       client_moved_to_profile_folder,
       "Chybí nebo je poškozený soubor: versions/1.21.1/1.21.1.jar. Spusť opravu instalace."},
      {"client_only_in_profile_folder_line_1", PlanLine::ostrale,
       client_moved_to_profile_folder,
       ""},
      {"client_missing_line_1_names_profile_folder", PlanLine::ostrale,
       [](auto& w) { fs::remove(w.files_base / w.client_relative()); },
       "Chybí nebo je poškozený soubor: versions/fabric-loader-0.20.1-26.3/fabric-loader-0.20.1-26.3.jar. Spusť "
       "opravu instalace."},
      {"no_client_download", t,
       version_accepted([](Json& v) { v["downloads"].erase("client"); }),
       "Chybí klient"},
      {"no_asset_index", t,
       version_accepted([](Json& v) { v.erase("assetIndex"); }),
       "Chybí asset index"},
      {"asset_index_damaged", t, [](auto& w) { test::write_file(w.files_base / "assets/indexes/17.json", "{}"); },
       "Chybí nebo je poškozený soubor: assets/indexes/17.json. Spusť opravu instalace."},
      {"asset_index_without_objects", t,
       [](auto& w) {
         // An array stands where an object is required. The digest and size below are set to match
         // this text, otherwise the file would be reported as damaged before its content is looked
         // at.
         const std::string index = R"({"objects":[]})";
         test::write_file(w.files_base / "assets/indexes/17.json", index);
         Json v = w.version;
         v["assetIndex"]["sha1"] = support::sha1_hex(index);
         v["assetIndex"]["size"] = index.size();
         w.accept_version(v);
       },
       "Chybí assets"},
      {"empty_asset_object_list", t, [](auto& w) { w.accept_asset_objects(Json::object()); }, ""},
      {"asset_hash_upper_case", t,
       [](auto& w) {
         // A hash in capitals must still verify, so the comparison with the computed digest has to
         // ignore case.
         Json objects = stored_asset_objects(w);
         for (auto& object : objects) {
           object["hash"] = test::upper_case(object["hash"].get<std::string>());
           const std::string lower = object["hash"].get<std::string>();
         }
         // Files stay at their lower-case names only where the name is case-blind: rename to upper-case names.
         for (auto& object : objects) {
           std::string hash = object["hash"];
           std::string lower = hash;
           for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
           // The bucket name changes with the hash, for example ab to AB, and on a disk that
           // distinguishes case this is a new folder that rename would not create.
           fs::create_directories(asset_path(w, hash).parent_path());
           fs::rename(asset_path(w, lower), asset_path(w, hash));
         }
         // Stored last, so that the pinned digest of the index covers the upper-case hashes.
         w.accept_asset_objects(objects);
       },
       ""},
      {"asset_hash_39_characters", t,
       assets_accepted([](Json& objects) {
         // Dropping the first character leaves 39 of 40. The length alone is wrong, and the
         // message is about the hash, not about a missing file.
         objects.begin()->at("hash") = objects.begin()->at("hash").get<std::string>().substr(1);
       }),
       "Neplatný asset hash"},
      {"asset_without_hash", t,
       assets_accepted([](Json& objects) { objects.begin()->erase("hash"); }),
       "Chybí metadata: hash"},
      {"asset_size_fraction", t,
       assets_accepted([](Json& objects) { objects.begin()->at("size") = 1.5; }),
       "Chybí velikost assetu"},
      {"no_log_configuration", t,
       [](auto& w) {
         // Both the entry and its file go, so the pass shows that the file is asked for only when
         // the version document names it.
         Json v = w.version;
         v.erase("logging");
         fs::remove(w.files_base / "assets/log_configs/client-1.12.xml");
         w.accept_version(v);
       },
       ""},
      {"log_configuration_missing", t, [](auto& w) { fs::remove(w.files_base / "assets/log_configs/client-1.12.xml"); },
       "Chybí nebo je poškozený soubor: assets/log_configs/client-1.12.xml. Spusť opravu instalace."},
      {"missing_start_on_first_thread", t,
       version_accepted([](Json& v) { v["arguments"]["jvm"].erase(0); }),
       "Chybí JVM parametr pro macOS"},
      {"missing_classpath_argument", t,
       version_accepted([](Json& v) { v["arguments"]["jvm"].erase(v["arguments"]["jvm"].size() - 1); }),
       "Chybí spouštěcí nebo autentizační parametry"},
      {"missing_access_token_argument", t,
       version_accepted([](Json& v) { v["arguments"]["game"].erase(5); }),
       "Chybí spouštěcí nebo autentizační parametry"},
      {"sw_vers_fails", t, [](auto& w) { w.write_sw_vers("", 1); }, "Nelze ověřit macOS"},
      {"sw_vers_version_in_rules", t,
       [](auto& w) {
         Json v = w.version;
         // The rule limits the first library to macOS versions beginning with "13.", while sw_vers
         // answers 13.6.1 with blanks and a newline around it. The plan must pass with such
         // output.
         v["libraries"][0]["rules"] =
             Json::array({Json{{"action", "allow"}, {"os", Json{{"name", "osx"}, {"version", "^13\\."}}}}});
         w.accept_version(v);
         w.write_sw_vers("  13.6.1\n", 0);
       },
       ""},
  };
}

// changes() runs while the tests are being registered, before any world exists; the steps inside
// the rows run later, each in its own test.
INSTANTIATE_TEST_SUITE_P(Changes, OneChange, testing::ValuesIn(changes()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LaunchPlan, MissingSwVersGivesTheStartFailure) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  world.install();
  // Set after install() and held to the end of the test, so the plan meets a path where no program
  // exists.
  auto absent = test::scoped_tool(&platform::ToolPaths::sw_vers, dir.path() / "tools/absent");
  auto plan = plan_of(world);
  ASSERT_FALSE(plan.has_value());
  // Code 2 is ENOENT. A tool that starts but exits with an error gives a different message, as the
  // sw_vers_fails row shows.
  EXPECT_TRUE(plan.error().ends_with("(os error 2)")) << plan.error();
}

TEST(LaunchPlan, DuplicateLibraryIsOnTheClasspathOnce) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  Json v = world.version;
  v["libraries"].push_back(v["libraries"][0]);
  v["libraries"].push_back(v["libraries"][5]);  // an ARM64 native: counted again, listed once
  world.accept_version(v);
  world.install();
  auto plan = plan_of(world);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // A repeated library adds no class path entry, so the number stays at 10. The ARM64 count
  // follows the entries of the document instead, and the repeated one raises it from 2 to 3.
  EXPECT_EQ(plan->check.classpath_entries, 10u);
  EXPECT_EQ(plan->classpath, joined(world.expected_classpath));
  EXPECT_EQ(plan->check.arm64_native_jars, 3u);
}

TEST(LaunchPlan, SwVersVersionIsTrimmedForRules) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  Json v = world.version;
  // The pattern is anchored at both ends, so it matches 14.5 alone; a line break left at the end
  // of the tool's output could matter here.
  v["libraries"][0]["rules"] =
      Json::array({Json{{"action", "allow"}, {"os", Json{{"name", "osx"}, {"version", "^14\\.5$"}}}}});
  world.accept_version(v);
  world.write_sw_vers("14.5", 0);
  world.install();
  auto plan = plan_of(world);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->check.classpath_entries, 10u);
  // No new install() is needed: sw_vers is asked again for each plan. 14.6 fails the pattern, and
  // one library drops out, leaving 9 of 10.
  world.write_sw_vers("14.6", 0);
  plan = plan_of(world);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->check.classpath_entries, 9u) << "the library no longer applies on 14.6";
}

// With several bad assets the message is the one of the first in key order, however the hashing is spread.
TEST(LaunchPlan, FirstBadAssetInKeyOrderIsReported) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  Json objects = Json::object();
  std::vector<std::string> hashes;
  for (int i = 0; i < 300; ++i) {
    const std::string bytes = "object " + std::to_string(i);
    const std::string hash = support::sha1_hex(bytes);
    char key[16];
    // The zero padding makes key order equal to number order: k0017 sorts before k0250, while k17
    // would sort after k100. Five characters and the terminator fit well within the buffer.
    std::snprintf(key, sizeof key, "k%04d", i);
    objects[key] = Json{{"hash", hash}, {"size", bytes.size()}};
    test::write_file(asset_path(world, hash), bytes);
    hashes.push_back(hash);
  }
  world.accept_asset_objects(objects);
  world.install();
  // Damaged out of order on purpose; 17 comes first by key but not in this list. The index is
  // untouched, so only the objects are at fault.
  for (int bad : {250, 17, 299}) test::write_file(asset_path(world, hashes[bad]), "damaged");
  // Hashing may finish in another order on each run, so one correct answer would prove little.
  for (int round = 0; round < 5; ++round) {
    auto plan = plan_of(world);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "Poškozený asset: " + hashes[17]);
  }
  // A malformed object after the first damaged one does not hide it; one before it wins.
  objects["k0200"]["size"] = -1;
  // The changed index has a new digest, so it is accepted and installed again before the next
  // plan. Key k0200 comes after k0017, and the damaged file is still the one reported.
  world.accept_asset_objects(objects);
  world.install();
  EXPECT_EQ(plan_of(world).error(), "Poškozený asset: " + hashes[17]);
  // k0003 comes before k0017, so its malformed hash now takes precedence over the damaged file.
  objects["k0003"]["hash"] = "zz";
  world.accept_asset_objects(objects);
  world.install();
  EXPECT_EQ(plan_of(world).error(), "Neplatný asset hash");
}

// The assets are hashed beside the checks that come before them; a failure of one of those still wins.
TEST(LaunchPlan, EarlierFailureWinsOverADamagedAsset) {
  struct Earlier {
    const char* label;
    std::function<void(test::VendorWorld&)> apply;
    std::string message;  // empty: the damaged asset is reported
  };
  // The first row is the control: with no other failure the damaged asset must be found, otherwise
  // the remaining rows would prove nothing.
  const std::vector<Earlier> cases = {
      {"nothing_earlier", [](auto&) {}, ""},
      {"sw_vers_fails", [](auto& w) { w.write_sw_vers("", 1); }, "Nelze ověřit macOS"},
      {"client_jar_damaged", [](auto& w) { test::write_file(w.files_base / w.client_relative(), "damaged"); },
       "Chybí nebo je poškozený soubor: versions/1.21.1/1.21.1.jar. Spusť opravu instalace."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::VendorWorld world(dir.path());
    world.install();
    const std::string hash = first_asset_hash(world);
    ASSERT_FALSE(hash.empty());
    // The asset is damaged in each row before the earlier failure is added, so both are present
    // when the plan is built.
    test::write_file(asset_path(world, hash), "damaged");
    c.apply(world);
    auto plan = plan_of(world);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.message.empty() ? "Poškozený asset: " + hash : c.message);
  }
}

// Objects are opened below their bucket folders; what is not a regular file in a real folder there gets the
// message of its path.
TEST(LaunchPlan, AssetObjectsThatAreNotPlainFiles) {
  const std::string link = "Symbolický odkaz v instalační cestě";
  struct Case {
    const char* label;
    std::function<void(const fs::path& object)> apply;
    bool link_message;  // else the damaged-asset message
  };
  // In the three link rows the right bytes remain reachable through the link, so a check that
  // simply followed it would pass. They are refused for being links, with a message that names no
  // asset.
  const std::vector<Case> cases = {
      {"object_is_a_link_to_a_correct_copy",
       [](const fs::path& o) {
         fs::rename(o, o.parent_path() / "copy");
         // The target is relative and is resolved from the folder that holds the link, where the
         // copy has just been placed.
         fs::create_symlink("copy", o);
       },
       true},
      {"bucket_is_a_link_to_a_correct_copy",
       [](const fs::path& o) {
         const fs::path bucket = o.parent_path();
         fs::rename(bucket, bucket.parent_path() / "copy");
         fs::create_symlink("copy", bucket);
       },
       true},
      {"objects_folder_is_a_link",
       [](const fs::path& o) {
         const fs::path objects = o.parent_path().parent_path();
         fs::rename(objects, objects.parent_path() / "copy");
         // Here every object is reached through the link, so the whole path below assets is
         // covered and not only its last two parts.
         fs::create_symlink("copy", objects);
       },
       true},
      {"object_is_a_folder",
       [](const fs::path& o) {
         // The file has to go first, because a folder cannot be created over it.
         fs::remove(o);
         fs::create_directory(o);
       },
       false},
      {"bucket_is_a_file",
       [](const fs::path& o) {
         // Other objects in the same bucket disappear too, but the chosen one is first in key
         // order and is therefore the one reported.
         fs::remove_all(o.parent_path());
         test::write_file(o.parent_path(), "x");
       },
       false},
      {"object_missing", [](const fs::path& o) { fs::remove(o); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    test::VendorWorld world(dir.path());
    world.install();
    const std::string hash = first_asset_hash(world);
    ASSERT_FALSE(hash.empty());
    c.apply(asset_path(world, hash));
    auto plan = plan_of(world);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.link_message ? link : "Poškozený asset: " + hash);
  }
}

struct InstalledCase {
  const char* label;
  std::function<void(test::VendorWorld&)> apply;
  // Decides both answers in the test, since installed_version and build_launch_plan must agree on
  // what counts as installed.
  bool installed;
};

void PrintTo(const InstalledCase& c, std::ostream* os) { *os << c.label; }

class InstalledRelease : public testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledRelease, NeedsMarkerClientAndJava) {
  const auto& c = GetParam();
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  // Applied before install(), which restores neither the marker nor a removed file.
  c.apply(world);
  world.install();
  const auto version = installer::installed_version(world.root);
  auto plan = installer::build_launch_plan(world.root);
  if (c.installed) {
    EXPECT_EQ(version, "test-1.21.1-fabric-0.16.14");
    ASSERT_TRUE(plan.has_value()) << plan.error();
    // Called with the root alone, the builder derives the game and Java folders itself, so their
    // places below the root are checked here.
    EXPECT_EQ(plan->game_dir, world.root / "game");
    EXPECT_EQ(plan->java, world.root / "java/temurin-21/Contents/Home/bin/java");
  } else {
    // The version query reports an unfinished installation as no value, without an error, while
    // the plan gives a message for the user.
    EXPECT_EQ(version, std::nullopt);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "Nejprve dokonči instalaci Minecraftu");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Marker, InstalledRelease,
    testing::Values(
        InstalledCase{"complete", [](auto&) {}, true},
        InstalledCase{"marker_missing", [](auto& w) { fs::remove(w.root / "installed-release.json"); }, false},
        InstalledCase{"marker_unparsable", [](auto& w) { test::write_file(w.root / "installed-release.json", "{"); },
                      false},
        InstalledCase{"other_version",
                      [](auto& w) {
                        // This name is only the beginning of the expected
                        // test-1.21.1-fabric-0.16.14; the marker has to match in full.
                        test::write_file(w.root / "installed-release.json", R"({"version":"test-1.21.1"})");
                      },
                      false},
        InstalledCase{"client_missing", [](auto& w) { fs::remove(w.files_base / w.client_relative()); }, false},
        InstalledCase{"java_missing", [](auto& w) { fs::remove(w.java_home / "bin/java"); }, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LocalArtifact, VerifiesAgainstTheDownloadObject) {
  test::TempDir dir;
  test::write_file(dir / "a/b.jar", "abc");
  // The text "abc" has 3 bytes, so this object describes the file exactly, and each call below
  // departs from it in one point.
  const Json good = {{"sha1", support::sha1_hex("abc")}, {"size", 3}};
  EXPECT_EQ(installer::local_artifact(dir.path(), "a/b.jar", good).value(), dir / "a/b.jar");
  EXPECT_EQ(installer::local_artifact(dir.path(), "a/b.jar", Json{{"sha1", good["sha1"]}, {"size", 4}}).error(),
            "Chybí nebo je poškozený soubor: a/b.jar. Spusť opravu instalace.");
  // A negative size is treated as no size at all, unlike the wrong but valid 4 above, which makes
  // the file count as damaged.
  EXPECT_EQ(installer::local_artifact(dir.path(), "a/b.jar", Json{{"sha1", good["sha1"]}, {"size", -3}}).error(),
            "Chybí velikost souboru");
  EXPECT_EQ(installer::local_artifact(dir.path(), "a/b.jar", Json{{"size", 3}}).error(), "Chybí metadata: sha1");
  // The digest and size are good, so the refusal comes from the ".." in the path alone.
  EXPECT_EQ(installer::local_artifact(dir.path(), "a/../b.jar", good).error(), "Nepovolená cesta");
}
}  // namespace

namespace {
struct NormalCase {
  const char* label;
  const char* document;
  const char* normal;  // nullptr: refused
};

void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.label; }

class NormalisedProfile : public testing::TestWithParam<NormalCase> {};

TEST_P(NormalisedProfile, IsSortedCompactAndKeepsNumbersAsRead) {
  const auto& c = GetParam();
  auto normal = installer::normalised_profile(c.document);
  if (c.normal == nullptr) {
    EXPECT_FALSE(normal.has_value());
    // A refused document has no normal form, so there is nothing left to compare.
    return;
  }
  ASSERT_TRUE(normal.has_value()) << normal.error();
  EXPECT_EQ(*normal, c.normal);
  // The digest is that of the normal form, so two texts that normalise alike share one pin.
  EXPECT_EQ(*installer::normalised_profile_sha256(c.document), support::sha256_hex(c.normal));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, NormalisedProfile,
    testing::Values(
        NormalCase{"sorted_at_every_level", R"({ "b": {"z": 1, "a": [ {"y":true, "x":null} ]}, "a": "s" })",
                   R"({"a":"s","b":{"a":[{"x":null,"y":true}],"z":1}})"},
        NormalCase{"top_level_times_removed", R"({"time":"t","releaseTime":"r","id":"p","x":{"time":"kept"}})",
                   R"({"id":"p","x":{"time":"kept"}})"},
        NormalCase{"shortest_numbers", R"({"a":1.50,"b":1e5,"c":-0.0,"d":10,"e":-7,"f":18446744073709551616})",
                   R"({"a":1.5,"b":100000.0,"c":-0.0,"d":10,"e":-7,"f":1.8446744073709552e+19})"},
        NormalCase{"minimal_escapes", "{\"s\":\"\\u00e9\\/\\\"\\\\\\b\\f\\n\\r\\t\\u001f\\u007f\"}",
                   "{\"s\":\"\xc3\xa9/\\\"\\\\\\b\\f\\n\\r\\t\\u001f\x7f\"}"},
        NormalCase{"keys_in_byte_order", "{\"\xc3\xa9\":1,\"z\":2,\"Z\":3}", "{\"Z\":3,\"z\":2,\"\xc3\xa9\":1}"},
        NormalCase{"array_document", "[1]", nullptr}, NormalCase{"duplicate_keys", R"({"a":1,"a":2})", nullptr},
        NormalCase{"trailing_text", R"({"a":1} x)", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });
}  // namespace

namespace {
// Capitals are refused as well, and the length must match exactly; the pins checked with it are
// SHA-1 digests of 40 characters.
bool lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(BuiltInPins, SecondVersionPinIsTheVendorDocumentInTheTree) {
  const auto pins = installer::built_in_pins();
  const std::string document = test::read_file(std::string(BRIVEL_VENDOR_DIR) + "/mojang-1.21.1-82ba6501.json");
  // Hashes the document itself, so changing that file without its pin, or the pin without the
  // file, fails here.
  EXPECT_EQ(pins.version_1_21_1.second, support::sha1_hex(document));
  // The first pin is checked only for its form and for being different from the second.
  EXPECT_TRUE(lower_hex(pins.version_1_21_1.first, 40));
  EXPECT_NE(pins.version_1_21_1.first, pins.version_1_21_1.second);
}

// Values that cannot be known here are placeholders that no file can match.
TEST(BuiltInPins, UnknownValuesNeverMatch) {
  const auto pins = installer::built_in_pins();
  for (const std::string& placeholder :
       {pins.version_26_3.first, pins.version_26_3.second, pins.fabric_profile_0_16_14, pins.fabric_profile_0_20_1,
        pins.fabric_loader_0_16_14, pins.fabric_loader_0_20_1, pins.intermediary_1_21_1}) {
    // A hexadecimal digest has only the characters 0 to 9 and a to f, so no computed digest can
    // begin like this.
    EXPECT_TRUE(placeholder.starts_with("placeholder-")) << placeholder;
  }
  // The lookup uses the pins in force at the moment and needs the full library name: one more part
  // at the end, ":x", already gives an empty answer.
  EXPECT_EQ(installer::pinned_library_sha256("net.fabricmc:fabric-loader:0.16.14"), installer::pins().fabric_loader_0_16_14);
  EXPECT_EQ(installer::pinned_library_sha256("net.fabricmc:fabric-loader:0.16.14:x"), "");
}

// With the build's own pins the real 1.21.1 document passes the version check (and the placeholder profile pin
// then stops the plan); its earlier revision matches neither pin.
TEST(BuiltInPins, RealVersionDocumentsAgainstTheBuildPins) {
  struct Row {
    const char* document;
    const char* message;
  };
  for (const auto& row : {Row{"mojang-1.21.1-82ba6501.json", "Invalid pinned Fabric profile"},
                          Row{"mojang-1.21.1-9d4b0811.json",
                              "Neověřená metadata Minecraftu. Vyžaduje se schválený instalační profil."}}) {
    test::TempDir dir;
    test::VendorWorld world(dir.path());
    // Replaces the world's version document on disk; the profile and the game files stay those of
    // the world.
    test::write_file(world.files_base / world.version_relative(),
                     test::read_file(std::string(BRIVEL_VENDOR_DIR) + "/" + row.document));
    world.install();
    // Set after install(), so the build's pins and not the world's are in force while the plan is
    // made.
    auto built_in = test::scoped_pins(installer::built_in_pins());
    auto plan = plan_of(world);
    ASSERT_FALSE(plan.has_value()) << row.document;
    EXPECT_EQ(plan.error(), row.message) << row.document;
  }
}
}  // namespace

namespace {
// The files the world serves are those it installed: fetched anew from the test server, they verify again.
TEST(VendorWorldServing, RefetchedGameFilesVerify) {
  test::TempDir dir;
  test::VendorWorld world(dir.path());
  world.install();
  test::HttpsServer server;
  test::TestNetwork network(server);
  world.route_all(server);
  // Created once the test network is set up, so that its requests go to the local server.
  auto client = installer::client();
  ASSERT_TRUE(client.has_value()) << client.error();
  std::size_t fetched = 0;
  for (const auto& file : world.served) {
    // Entries without a relative path have no place in the game folder to be removed from and
    // fetched into.
    if (file.relative.empty()) continue;
    // The file must be gone first, otherwise its being there afterwards would not show that it was
    // downloaded.
    fs::remove(world.files_base / file.relative);
    auto path = installer::download(*client, world.files_base, file.relative, file.url, support::sha1_hex(file.bytes),
                                    file.bytes.size());
    ASSERT_TRUE(path.has_value()) << file.url << ": " << path.error();
    ++fetched;
  }
  // One request for each file: a repeated or additional request would make the numbers differ.
  EXPECT_EQ(fetched, server.requests().size());
  // Builds the plan from the downloaded copies, which must pass the same checks as the files they
  // replaced.
  auto plan = plan_of(world);
  EXPECT_TRUE(plan.has_value()) << plan.error();
}
}  // namespace
