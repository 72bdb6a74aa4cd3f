// The development world that scripts/dev-world starts, used through the hub's commands as the development hub
// uses it: the test release installs and passes its check, and Play starts the community server and both partner
// servers of the seeded catalog from the one vendor server, the partners' answers verified with the catalog key
// this build was configured with.
#include "world/dev_world.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/json.hpp"
#include "world/install_world.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;
using namespace std::chrono_literals;

// The stand-in's arguments in order: the log takes its stdout and stderr as they come, so a line from the one
// can fall between two lines of the other.
std::string arguments_in(const std::string& log) {
  std::string arguments;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("arg ")) arguments += line + "\n";
  return arguments;
}

TEST(DevWorld, ServesEveryFormTheDevelopmentHubInstallsAndPlays) {
  test::TempDir dir;
  test::DevWorld world(dir / "world", test::read_file(BRIVEL_BINARY_DIR "/dev-catalog-key.pem"));
  world.write_hub_config(dir / "hub-config.json");
  test::DevWorld::apply_hub_config(dir / "hub-config.json");
  const platform::App app = test::app_with_data_dir(dir / "data");

  auto installed = test::command(app, "runtime_install");
  ASSERT_TRUE(installed) << installed.error();
  auto checked = test::command(app, "runtime_launch_check");
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(Json::parse(*checked)["minecraft"], "1.21.1") << *checked;

  struct Case {
    std::string slug, joins;
  };
  const Case cases[] = {{"kormeda", "play.kormeda.invalid:25001"},
                        {std::string(test::dev_modded_partner), "play.coppervalley.test:25565"},
                        {std::string(test::dev_vanilla_partner), "plaza.test:25565"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    auto played = test::command(
        app, "runtime_play", {{"session", std::string(64, 'a')}, {"managedOstrale", true}, {"serverSlug", c.slug}});
    ASSERT_TRUE(played) << played.error();
    const fs::path log = Json::parse(*played)["logPath"].get<std::string>();
    std::string text;
    EXPECT_TRUE(test::wait_until([&] {
      text = fs::exists(log) ? test::read_file(log) : "";
      return text.find("stand-in running") != std::string::npos;
    }, 60s, 100ms)) << text;
    EXPECT_NE(arguments_in(text).find("arg --quickPlayMultiplayer\narg " + c.joins + "\n"), std::string::npos)
        << text;
    auto stopped = test::command(app, "runtime_session_stop");
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(Json::parse(*stopped)["phase"], "stopped");
  }
}
}  // namespace
