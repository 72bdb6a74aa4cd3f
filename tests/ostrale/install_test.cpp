// The whole managed edition on the synthetic 26.3 world: a first install from an empty root, a repeated install
// that fetches nothing, repairs, an install killed in the middle of a download, and a failing pack step.
#include "ostrale/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "installer/progress.hpp"
#include "ostrale/ready.hpp"
#include "support/digest.hpp"
#include "world/killed_child.hpp"
#include "world/ostrale_world.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// lstat reports a symbolic link as the link itself, so a link standing in for a file is not
// mistaken for its target. The mask drops the file type and keeps the permission, set-id and
// sticky bits. A failed lstat marks the test failed but does not stop it, and the zeroed struct
// then gives mode 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Tells a file that was left alone from one replaced by a new file with the same bytes, which a
// comparison of contents cannot show.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Copies the compared values into one tuple, so that two plans are checked with a single equality.
// A field that is not listed here can differ between installs without failing the test.
auto plan_fields(const installer::LaunchPlan& plan) {
  const installer::LaunchCheck& c = plan.check;
  return std::tuple(c.minecraft, c.fabric, c.main_class, c.java_version, c.classpath_entries, c.arm64_native_jars,
                    c.checked_assets, plan.java, plan.game_dir, plan.classpath, plan.jvm_args, plan.game_args,
                    plan.asset_index, plan.assets_root);
}

// The member order matters: the world is built from the path of the temporary folder, so the
// folder has to be declared first, and it is destroyed last.
class Edition : public ::testing::Test {
 protected:
  support::Result<installer::LaunchPlan> install() { return installer::ostrale::install(world.root, world.pack); }
  // Takes an altered pack against the same root and the same served files, which is how the
  // failing pack step is provoked.
  support::Result<installer::LaunchPlan> install(const installer::ModManifest& pack) {
    return installer::ostrale::install(world.root, pack);
  }
  // Host and path without a scheme, the form in which the world logs its requests.
  std::string index_request() const { return world.java_index_host() + world.java_index_path(); }
  fs::path marker() const { return world.edition / "ready"; }

  test::TempDir dir;
  test::OstraleWorld world{dir.path()};
};

TEST_F(Edition, InstallsFromAnEmptyRootAndVerifies) {
  auto plan = install();
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(test::read_file(marker()), "1.0.4");
  EXPECT_TRUE(installer::ostrale::ready(world.root));
  EXPECT_EQ(plan->check.minecraft, "26.3");
  EXPECT_EQ(plan->check.fabric, "0.20.1");
  EXPECT_EQ(plan->check.main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(plan->check.java_version, "25.0.1");
  EXPECT_EQ(plan->check.checked_assets, 6u);
  EXPECT_EQ(plan->java, world.java_home() / "bin/java");
  EXPECT_EQ(plan->game_dir, world.game_dir);
  for (const auto& [name, bytes] : world.mods) EXPECT_EQ(test::read_file(world.game_dir / "mods" / name), bytes);

  for (const auto& file : world.runtime_files) {
    // Either all three execute bits are set or none is: 0755 gives 0111 and 0644 gives 0, while a
    // file executable by its owner alone, such as 0744, gives 0100 and fails both ways.
    EXPECT_EQ(mode_of(world.runtime_folder() / file.relative) & 0111, file.executable ? 0111u : 0u) << file.relative;
  }
  for (const auto& [link, target] : world.licence_links) {
    const fs::path copy = world.runtime_folder() / link;
    // symlink_status does not follow links, so a licence installed as a link fails here even when
    // its target is a regular file. The target is relative to the folder of the link, so the bytes
    // are compared through the parent path.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy))) << link;
    EXPECT_EQ(test::read_file(copy), test::read_file(copy.parent_path() / target)) << link;
  }
  const std::string stored_profile = test::read_file(world.game_dir / "versions/fabric-loader-0.20.1-26.3/fabric-loader-0.20.1-26.3.json");
  EXPECT_EQ(stored_profile.find("releaseTime"), std::string::npos);
  // The digest covers the stored bytes, so a change in spacing or key order fails as surely as a
  // changed value.
  EXPECT_EQ(support::sha256_hex(stored_profile), world.pins.fabric_profile_0_20_1);

  // Read after the install has returned, so this is the last state it reported.
  const installer::Progress progress = installer::runtime_install_progress();
  EXPECT_EQ(progress.phase, "Ostrale · verifying");
  EXPECT_EQ(progress.current, 1u);
  EXPECT_EQ(progress.total, 1u);
}

TEST_F(Edition, SecondInstallFetchesOnlyTheRuntimeIndex) {
  auto first = install();
  ASSERT_TRUE(first.has_value()) << first.error();
  const ino_t marker_inode = inode_of(marker());
  const auto licence = world.runtime_folder() / world.licence_links.begin()->first;
  const ino_t licence_inode = inode_of(licence);
  const ino_t mod_inode = inode_of(world.game_dir / "mods" / world.mods.begin()->first);
  // Drops the requests of the first install; the list compared below then belongs to the second
  // one alone.
  world.clear_log();

  auto second = install();
  ASSERT_TRUE(second.has_value()) << second.error();
  // Equality with a one-element list demands that the index is requested exactly once and that
  // nothing else is requested.
  EXPECT_EQ(world.request_paths(), std::vector<std::string>{index_request()});
  EXPECT_EQ(plan_fields(*second), plan_fields(*first));
  EXPECT_EQ(test::read_file(marker()), "1.0.4");
  // The text is the same as before, so only the inode shows the write. Rewriting the marker in
  // place would keep the inode and fail here: a new file has to take its place.
  EXPECT_NE(inode_of(marker()), marker_inode) << "the marker is written again";
  EXPECT_EQ(inode_of(licence), licence_inode) << "a licence copy in place is kept";
  EXPECT_EQ(inode_of(world.game_dir / "mods" / world.mods.begin()->first), mod_inode) << "a complete pack is kept";
  // The index request seen above does not show up in this count.
  EXPECT_EQ(installer::runtime_install_progress().downloaded_bytes, 0u);
}

TEST_F(Edition, RepairsADamagedAssetARuntimeFileAndALostExecutableBit) {
  ASSERT_TRUE(install().has_value());
  const test::OstraleFile& asset = *world.asset_objects().at(1);
  const test::OstraleFile& library = world.runtime_file("jre.bundle/Contents/Home/lib/modules");
  const fs::path keytool = world.runtime_folder() / "jre.bundle/Contents/Home/bin/keytool";
  test::write_file(world.game_dir / asset.relative, "damaged");
  // One extra byte at the end leaves the original content intact as a prefix, so a check that only
  // looked for the expected beginning would miss the damage.
  test::write_file(world.runtime_folder() / library.relative, library.bytes + "!");
  // The bytes stay right and only the mode is wrong. The expected requests below therefore have no
  // entry for keytool: its mode is restored without a download.
  fs::permissions(keytool, static_cast<fs::perms>(0644));
  world.clear_log();

  auto repaired = install();
  ASSERT_TRUE(repaired.has_value()) << repaired.error();
  auto requests = world.request_paths();
  // Both lists are sorted because the test does not depend on the order in which the damaged files
  // are fetched. Duplicates survive sorting, so a file fetched twice still fails.
  std::ranges::sort(requests);
  // The vendor hosts are written out and only the path is cut from each URL. For the asset,
  // stepping back three characters from the last slash keeps the two-character folder: a URL
  // ending in /ab/abcdef gives /ab/abcdef.
  std::vector<std::string> expected = {index_request(),
                                       "piston-data.mojang.com" + library.url.substr(library.url.find("/v1/")),
                                       "resources.download.minecraft.net" + asset.url.substr(asset.url.rfind('/') - 3)};
  std::ranges::sort(expected);
  EXPECT_EQ(requests, expected);
  EXPECT_EQ(test::read_file(world.game_dir / asset.relative), asset.bytes);
  EXPECT_EQ(test::read_file(world.runtime_folder() / library.relative), library.bytes);
  EXPECT_EQ(mode_of(keytool), 0755u);
}

TEST_F(Edition, FailingPackStepWritesNoMarkerAndKeepsAnEarlierOne) {
  installer::ModManifest broken = world.pack;
  // Differs from the 1.0.4 that the good pack leaves in the marker, so the two installs can be
  // told apart at the end of the test.
  broken.version = "1.0.5";
  // The digest of bytes that are not served, so the downloaded or already installed mod can never
  // match the manifest.
  broken.files.front().sha256 = support::sha256_hex("other bytes");

  auto fresh = install(broken);
  ASSERT_FALSE(fresh.has_value());
  EXPECT_NE(fresh.error().find(" · "), std::string::npos) << fresh.error();
  // The marker must come after the pack step: Java and the game files are already in place here,
  // yet the edition must not count as ready.
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(fs::is_regular_file(world.java_home() / "bin/java")) << "Java stays in place";
  EXPECT_TRUE(fs::is_regular_file(world.game_dir / "versions/26.3/26.3.jar")) << "game files stay in place";

  ASSERT_TRUE(install().has_value());
  // The failure now meets a complete edition. The old marker has to survive it, so the marker may
  // not be removed or rewritten before the pack step has succeeded.
  auto again = install(broken);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(test::read_file(marker()), "1.0.4");
  EXPECT_TRUE(installer::ostrale::ready(world.root));
}

TEST_F(Edition, ReadyMarkerMustBeARegularFile) {
  // Puts a folder where the marker belongs. This also creates the edition folder, which the link
  // further down needs as its parent.
  fs::create_directories(marker());
  EXPECT_FALSE(installer::ostrale::ready(world.root));
  fs::remove(marker());
  // The file behind the link holds the very text of a good marker, so the refusal can only come
  // from the marker being a link.
  test::write_file(dir / "elsewhere", "1.0.4");
  fs::create_symlink(dir / "elsewhere", marker());
  EXPECT_FALSE(installer::ostrale::ready(world.root));
}

// Started by the test below as a separate process that installs until it is killed.
TEST(EditionKill, DISABLED_ChildInstall) {
  // The DISABLED_ prefix keeps this out of an ordinary run; the parent test starts it by name and
  // hands over the path of the configuration in this variable. Started without the variable, it
  // fails here before installing anything.
  const char* config = std::getenv("BRIVEL_TEST_OSTRALE_CHILD");
  ASSERT_NE(config, nullptr);
  // Root and pack come from the file the parent wrote, so the child installs into the parent's
  // folder, where the parent examines what the kill left behind.
  auto [root, pack] = test::OstraleWorld::apply_child_config(config);
  (void)installer::ostrale::install(root, pack);
}

// A file partly written by a download, found anywhere below `folder` by its name's start and end.
std::optional<fs::path> partial_file(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
  std::error_code ec;
  // Errors go into the code instead of being thrown: a folder that does not exist, or a step that
  // fails while the child is changing the tree, ends the search with no result.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix) && it->is_regular_file()) return it->path();
  }
  return std::nullopt;
}

// Where the install is killed: at an asset object held before its body, or at a mod file cut half-way through its
// body once that half is on disk.
struct Cut {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  bool part_way;
};

// Edition already derives from the Test class of GoogleTest, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class EditionKilled : public Edition, public ::testing::WithParamInterface<Cut> {};

TEST_P(EditionKilled, InTheMiddleOfADownloadIsCompletedByTheNextInstall) {
  const bool part_way = GetParam().part_way;
  const installer::ModEntry& mod = world.pack.files.front();
  const test::OstraleFile& object = *world.asset_objects().at(2);
  const std::string url = part_way ? mod.url : object.url;
  const std::string bytes = part_way ? world.mods.at(mod.filename) : object.bytes;
  const fs::path target = part_way ? world.game_dir / "mods" / mod.filename : world.game_dir / object.relative;
  const auto [host, path] = test::host_and_path(url);
  const std::size_t half = bytes.size() / 2;
  // With a half of zero bytes the cut would fall before the body, and the part-way case would no
  // longer test a partly written file.
  ASSERT_GT(half, 0u);
  world.vendors.hold(host, path, part_way ? half : 0);
  const fs::path config = dir / "child.json";
  world.write_child_config(config);
  // Stays empty for the asset object, where no body byte is released and there is no half to wait
  // for.
  std::function<bool()> half_written;
  if (part_way) {
    // Bytes sent by the server are not yet bytes on disk, so the kill has to wait for the
    // temporary to reach the exact size. For a body of 21 bytes the half is 10, and a file of 9
    // bytes is still too early.
    half_written = [&] {
      auto partial = partial_file(world.root, "." + mod.filename, ".tmp");
      return partial && fs::file_size(*partial) == half;
    };
  }
  // A fatal failure inside the helper would only leave the helper; the wrapper makes it end this
  // test as well.
  ASSERT_NO_FATAL_FAILURE(test::kill_child_at_hold(world.vendors, "EditionKill.DISABLED_ChildInstall",
                                                   "BRIVEL_TEST_OSTRALE_CHILD", config, half_written));
  EXPECT_FALSE(fs::exists(marker()));
  // Holds for both cuts, so the client jar is finished before the install reaches this asset
  // object or the mods.
  EXPECT_TRUE(fs::is_regular_file(world.game_dir / "versions/26.3/26.3.jar"));
  if (part_way) {
    // Searched again after the kill: the temporary must have outlived the process, and its content
    // must be the beginning of the body, not merely of the right length.
    auto partial = partial_file(world.root, "." + mod.filename, ".tmp");
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(test::read_file(*partial), bytes.substr(0, half)) << "the body was cut half-way";
  }

  world.clear_log();
  auto plan = install();
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(test::read_file(marker()), "1.0.4");
  EXPECT_EQ(test::read_file(target), bytes);
  const auto requests = world.request_paths();
  // The interrupted file is asked for once more and only once, since the log was cleared after the
  // kill.
  EXPECT_EQ(std::ranges::count(requests, host + path), 1);
  const std::string client = world.file("versions/26.3/26.3.jar").url;
  EXPECT_EQ(std::ranges::count(requests, "piston-data.mojang.com" + client.substr(client.find("/v1/"))), 0)
      << "files of the interrupted install are reused";
  EXPECT_TRUE(installer::ostrale::ready(world.root));
}

INSTANTIATE_TEST_SUITE_P(Holds, EditionKilled,
                         ::testing::Values(Cut{"AssetObjectBeforeItsBody", false}, Cut{"ModFilePartWayThroughItsBody", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A download killed part-way leaves its temporary beside its target; the next install removes it, and nothing
// that only looks like one.
struct HeldDownload {
  const char* name;
  // The file and the folder it goes below.
  std::function<std::pair<const test::OstraleFile*, fs::path>(const test::OstraleWorld&)> file;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would print the raw bytes of the struct.
void PrintTo(const HeldDownload& value, std::ostream* out) { *out << value.name; }

class EditionKilledDownload : public Edition, public ::testing::WithParamInterface<HeldDownload> {};

TEST_P(EditionKilledDownload, LeavesNoTemporaryAfterTheNextInstall) {
  // The parameter is a function of the world because the files exist only once the fixture is
  // built. The pointer it returns refers into this test's world and stays valid to the end of the
  // test.
  const auto [held, base] = GetParam().file(world);
  const fs::path target = base / held->relative;
  const auto [host, path] = test::host_and_path(held->url);
  world.vendors.hold(host, path);
  const fs::path config = dir / "child.json";
  world.write_child_config(config);
  ASSERT_NO_FATAL_FAILURE(test::kill_child_at_hold(world.vendors, "EditionKill.DISABLED_ChildInstall",
                                                   "BRIVEL_TEST_OSTRALE_CHILD", config));
  const auto left = test::download_temporaries(world.root);
  // Proves that the kill left something to clean up beside the target; otherwise the empty list
  // expected after the install would prove nothing.
  ASSERT_TRUE(std::ranges::any_of(left, [&](const fs::path& part) { return part.parent_path() == target.parent_path(); }))
      << "the killed download left no temporary beside " << target;
  // Both sets are laid out after the child is dead and before the install under test, so a loss
  // can only be the work of that install.
  const test::LookAlikes beside_target(target.parent_path());
  const test::LookAlikes in_game_folder(world.game_dir);

  auto plan = install();
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(test::read_file(target), held->bytes);
  // Searches the whole root, not just the folder of the target, and compares with an empty list so
  // that a failure prints the paths left over.
  EXPECT_EQ(test::download_temporaries(world.root), std::vector<fs::path>{});
  EXPECT_EQ(beside_target.lost(), std::vector<std::string>{});
  EXPECT_EQ(in_game_folder.lost(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, EditionKilledDownload,
    ::testing::Values(HeldDownload{"AssetObject",
                                   [](const test::OstraleWorld& world) {
                                     return std::pair(world.asset_objects().at(2), world.game_dir);
                                   }},
                      HeldDownload{"JavaRuntimeFile",
                                   [](const test::OstraleWorld& world) {
                                     // The relative path of a runtime file counts from the runtime
                                     // folder, that of an asset object from the game folder, so
                                     // each case has to return its own base.
                                     return std::pair(&world.runtime_file("jre.bundle/Contents/Home/lib/modules"),
                                                      world.runtime_folder());
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace

namespace {
// What a killed install left in the Java folders (its download temporary, and unpack and metadata temporaries
// under its process id) goes with the next install; the same names of a process still running stay.
TEST_F(Edition, LeftoversOfAKilledInstallInTheJavaFoldersGoWithTheNextInstall) {
  const test::OstraleFile& held = world.runtime_file("jre.bundle/Contents/Home/lib/modules");
  const auto [host, path] = test::host_and_path(held.url);
  world.vendors.hold(host, path);
  const fs::path config = dir / "child.json";
  world.write_child_config(config);
  ASSERT_NO_FATAL_FAILURE(test::kill_child_at_hold(world.vendors, "EditionKill.DISABLED_ChildInstall",
                                                   "BRIVEL_TEST_OSTRALE_CHILD", config));
  const auto parts = test::download_temporaries(world.runtime_folder());
  ASSERT_FALSE(parts.empty()) << "the killed download left no temporary";
  const std::string name = parts.front().filename().string();
  // The process id follows the prefix in the temporary's name. stoi stops at the first character
  // that is not a digit, so whatever comes after the number does no harm.
  const pid_t killed = std::stoi(name.substr(std::string(".kormeda-part-").size()));
  const fs::path java = world.edition / "java";
  // Has to stay alive until the install has finished, as its process id is what protects the files
  // planted under it.
  test::LiveProcess running;
  std::vector<fs::path> gone, kept;
  // Plants the same three leftovers for the dead and the living process, so that only the state of
  // the process can explain why one set goes and the other stays.
  for (const auto& [pid, into] : {std::pair(killed, &gone), std::pair(running.pid(), &kept)}) {
    into->push_back(test::write_file(java / test::temporary_name_of(".extract-", pid) / "bin/java", "unpacked"));
    into->push_back(test::write_file(world.runtime_folder() / "legal/java.base" /
                                         test::temporary_name_of(".kormeda-meta-", pid), "licence"));
    // The same kind of name directly in the runtime folder, where the one before lies two folders
    // down: the cleanup has to reach both depths.
    into->push_back(test::write_file(world.runtime_folder() / test::temporary_name_of(".kormeda-meta-", pid), "x"));
  }
  const test::LookAlikes look_alikes(java);

  auto plan = install();
  ASSERT_TRUE(plan.has_value()) << plan.error();
  for (const fs::path& leftover : gone) EXPECT_FALSE(fs::exists(leftover)) << leftover;
  // Removing these would pull files away from an install still at work in another process.
  for (const fs::path& live : kept) EXPECT_TRUE(fs::exists(live)) << live;
  EXPECT_EQ(test::download_temporaries(world.root), std::vector<fs::path>{});
  EXPECT_EQ(look_alikes.lost(), std::vector<std::string>{});
}
}  // namespace
