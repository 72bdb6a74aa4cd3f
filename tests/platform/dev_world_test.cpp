// The development world: the folder it is given, and the agreement between the page's seeded catalog and the
// launch answers the world serves.
#include "world/dev_world.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "installer/brivel/launch_answer.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "world/catalog.hpp"
#include "world/install_world.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

#include <httplib.h>

namespace {
namespace fs = std::filesystem;
using support::Json;

using namespace std::chrono_literals;

Json answered(const lib::Answer& answer) {
  EXPECT_TRUE(answer) << answer.error();
  return answer ? Json::parse(*answer) : Json();
}

std::string output_of(const fs::path& program, std::vector<std::string> args) {
  auto run = support::run_captured({.program = program, .args = std::move(args), .env = support::current_environment(),
                                    .stdout_mode = support::Stdio::pipe, .stderr_mode = support::Stdio::pipe});
  if (!run || !run->status.success()) return "";
  return run->out;
}

// A catalog key pair as the build makes it (openssl's PEM).
std::string catalog_key_pem() { return output_of("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519"}); }

// What the page's development Core API seeds: its catalog servers and the linked game account's name.
Json page_seed() {
  const std::string seed = (fs::path(BRIVEL_SOURCE_DIR) / "web/tools/fake-core-api/seed.mjs").string();
  const std::string script = "import('" + seed +
                             "').then((m) => console.log(JSON.stringify({servers: m.seedServers(), "
                             "player: m.seedPlayerRecord().minecraft.name})))";
  const std::string out = output_of("/usr/bin/node", {"--input-type=module", "-e", script});
  return out.empty() ? Json() : Json::parse(out);
}

class DevWorldFolder : public ::testing::Test {
 protected:
  test::TempDir temp_;
  const std::string key_ = catalog_key_pem();
  const fs::path folder_ = temp_ / "world";
};

TEST_F(DevWorldFolder, RefusesAFolderItDidNotMakeAndKeepsItsFiles) {
  ASSERT_NE(key_, "");
  fs::create_directories(folder_);
  test::write_file(folder_ / "notes.txt", "mine");
  try {
    test::DevWorld world(folder_, key_);
    ADD_FAILURE() << "the world took a folder holding someone's files";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(folder_.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(test::read_file(folder_ / "notes.txt"), "mine");
}

// The hub's data folder, which --fresh empties, is held to the same rule before anything starts.
TEST_F(DevWorldFolder, ScriptRefusesADataFolderItDidNotMake) {
  const fs::path data = temp_ / "data";
  test::write_file(data / "notes.txt", "mine");
  auto run = support::run_captured({.program = fs::path(BRIVEL_SOURCE_DIR) / "scripts/dev-world",
                                    .args = {"--fresh", "--build", BRIVEL_BINARY_DIR, "--state", (temp_ / "state.json").string(),
                                             "--folder", folder_.string(), "--data", data.string(), "--", "/bin/true"},
                                    .env = support::current_environment(),
                                    .stdout_mode = support::Stdio::pipe, .stderr_mode = support::Stdio::pipe});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->status.code, 1);
  EXPECT_NE(run->err.find("the folder " + data.string() + " holds files"), std::string::npos) << run->err;
  EXPECT_EQ(test::read_file(data / "notes.txt"), "mine");
}

TEST_F(DevWorldFolder, EmptiesAFolderItMadeBefore) {
  ASSERT_NE(key_, "");
  { test::DevWorld first(folder_, key_); }
  test::write_file(folder_ / "left-from-the-last-run", "old");
  test::DevWorld second(folder_, key_);
  EXPECT_FALSE(fs::exists(folder_ / "left-from-the-last-run"));
  EXPECT_TRUE(fs::exists(folder_ / "test-release"));
}

// Every server the seeded catalog lets the player start has a launch answer in the world that the hub accepts
// with the development catalog key, and the game plays as the account the page shows.
TEST_F(DevWorldFolder, EveryPlayableSeededServerHasALaunchAnswerSignedWithTheCatalogKey) {
  ASSERT_NE(key_, "");
  const Json seed = page_seed();
  ASSERT_TRUE(seed.is_object()) << "node could not read the page's seed";
  test::DevWorld world(folder_, key_);
  const test::Ed25519Key key(key_);
  test::CatalogKeySeam catalog_key(key);
  auto client = support::http::make_client(support::http::profiles::launch());
  ASSERT_TRUE(client) << client.error();
  int playable = 0;
  for (const Json& server : seed["servers"]) {
    if (!server["playable"].get<bool>()) continue;
    ++playable;
    const std::string slug = server["slug"];
    auto answer = installer::brivel::load(*client, std::string(64, 'd'), slug);
    EXPECT_TRUE(answer) << slug << " is playable in the seed but the world has no launch answer: " << answer.error();
  }
  EXPECT_GE(playable, 2);

  httplib::Client core(world.core_origin());
  auto credentials = core.Get("/api/v1/player/minecraft");
  ASSERT_TRUE(credentials && credentials->status == 200);
  EXPECT_EQ(Json::parse(credentials->body)["name"], seed["player"]);
}
// The test release installed from the world runs the test sessions' probe program for real: a session keeps
// running, and the failure test ends failed with exit code 7.
TEST_F(DevWorldFolder, TestSessionsOfTheInstalledReleaseRunTheProbeProgram) {
  ASSERT_NE(key_, "");
  test::DevWorld world(folder_, key_);
  const test::Restore pins = test::scoped_pins(world.hub_pins());
  const platform::App app = test::app_with_data_dir(temp_ / "hub-data");
  const Json installed = answered(test::command(app, "runtime_install"));
  ASSERT_TRUE(installed.is_object() && installed["installedVersion"].is_string()) << installed.dump();

  EXPECT_EQ(answered(test::command(app, "runtime_session_start", {{"fail", true}}))["phase"], "running");
  Json failed;
  EXPECT_TRUE(test::wait_until([&] {
    failed = answered(test::command(app, "runtime_session_status"));
    return failed["phase"] != "running";
  }, 30s, 200ms));
  EXPECT_EQ(failed["phase"], "failed") << failed.dump();
  EXPECT_EQ(failed["exitCode"], 7) << failed.dump();

  EXPECT_EQ(answered(test::command(app, "runtime_session_start", {{"fail", false}}))["phase"], "running");
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(answered(test::command(app, "runtime_session_status"))["phase"], "running") << "the session ended early";
  (void)test::command(app, "runtime_session_stop");
  EXPECT_TRUE(test::wait_until([&] {
    return answered(test::command(app, "runtime_session_status"))["phase"] != "running";
  }, 30s, 200ms));
}
}  // namespace
