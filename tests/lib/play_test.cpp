// Play through the dispatcher against the loopback world: the stand-in game started by the managed-Java wrapper.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "installer/busy.hpp"
#include "installer/fetch/net.hpp"
#include "installer/launch/game_credentials.hpp"
#include "installer/launch/game_start.hpp"
#include "installer/launch/launch_args.hpp"
#include "installer/mods/mod_pins.hpp"
#include "installer/session/session.hpp"
#include "lib/play.hpp"
#include "runtime/dir.hpp"
#include "support/clock.hpp"
#include "support/digest.hpp"
#include "support/json.hpp"
#include "world/catalog.hpp"
#include "world/game_core.hpp"
#include "world/install_world.hpp"
#include "world/ostrale_world.hpp"
#include "world/seams.hpp"
#include "world/stand_in_game.hpp"
#include "world/temp_dir.hpp"
#include "world/time.hpp"
#include "world/vendor_world.hpp"

namespace {
namespace fs = std::filesystem;
using support::Json;
using test::Reply;

const std::string hub_token(64, 'c');
const std::string access_token(test::game_access_token);
const std::string default_server = "play.example.net:25001";
// How long a started game may take to print its start line.
constexpr std::chrono::seconds game_wait{30};

using test::game_credentials;
using test::ostrale_release;
using test::server_status;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

std::string file_or_empty(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) ? test::read_file(path) : std::string();
}

// Waits for the game's start line in its log; a failure shows the log.
bool game_started(const fs::path& log) {
  const bool started = test::wait_until(
      [&] { return file_or_empty(log).find("stand-in running") != std::string::npos; }, game_wait);
  EXPECT_TRUE(started) << file_or_empty(log);
  return started;
}

// The log once the game has printed its start line.
std::string started_log(const Json& view) {
  const fs::path log = view["logPath"].get<std::string>();
  game_started(log);
  return file_or_empty(log);
}

// Sends runtime_play with the hub token, unless the arguments carry a session of their own.
lib::Answer request_play(const platform::App& app, Json args = Json::object()) {
  if (!args.contains("session")) args["session"] = hub_token;
  return test::command(app, "runtime_play", args);
}

// The view of a Play that started the game, once the game has printed its start line; nothing after a failed check.
std::optional<Json> started_game(const platform::App& app, Json args) {
  auto answer = request_play(app, std::move(args));
  EXPECT_TRUE(answer) << answer.error();
  if (!answer) return std::nullopt;
  Json view = Json::parse(*answer);
  EXPECT_EQ(view["phase"], "running");
  EXPECT_EQ(view["game"], true);
  if (!game_started(view["logPath"].get<std::string>())) return std::nullopt;
  return view;
}

// The credentials and a server running `version` on a Core API.
void serve_start_answers(test::HttpsServer& core, const std::string& version) {
  core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::ok(game_credentials().dump()));
  core.route("127.0.0.1", "/api/v1/game/server", Reply::ok(server_status(version)));
}

// Stops the running game through the command, which answers the ended view.
void expect_stopped(const platform::App& app) {
  auto stopped = test::command(app, "runtime_session_stop");
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(Json::parse(*stopped)["phase"], "stopped");
}

// Kills a game the case left running and waits until the session has recorded its end and released the busy flag,
// so that the next case of this process can start its own.
void end_left_game() {
  std::optional<pid_t> running;
  if (auto guard = installer::session_lock()) {
    if (auto view = (*guard)->snapshot(); view.phase == "running" && view.pid) running = static_cast<pid_t>(*view.pid);
  }
  if (running) ::kill(*running, SIGKILL);
  EXPECT_TRUE(test::wait_until(
      [] {
        auto view = installer::runtime_session_status();
        return (!view || view->phase != "running") && !installer::ACTIVE.load();
      },
      game_wait))
      << "the session did not end";
}

// What every Play suite shares: the built-in game server address, a folder with the wrapper's record, and the end
// of a game the test left running.
class PlaySuite : public ::testing::Test {
 protected:
  void TearDown() override { end_left_game(); }

  // The wrapper's record of a start by a managed Java of a jre.bundle: the argument file on standard input, no
  // environment but the locale.
  test::WrapperRecord jre_bundle_start() const {
    auto kept = test::read_wrapper_record(keep);
    EXPECT_EQ(kept.command_line.size(), 2u);
    if (kept.command_line.size() == 2) {
      EXPECT_TRUE(kept.command_line[0].ends_with("/jre.bundle/Contents/Home/bin/java")) << kept.command_line[0];
      EXPECT_EQ(kept.command_line[1], "@/dev/fd/0");
    }
    EXPECT_EQ(kept.environment, (std::vector<std::string>{"LANG=en_US.UTF-8"}));
    return kept;
  }

  test::Restore server_ = test::scoped_game_server(default_server);
  test::TempDir dir;
  fs::path keep = dir.path() / "kept";
};

class Play : public PlaySuite {
 protected:
  void SetUp() override {
    serve_start_answers();
    ASSERT_NO_FATAL_FAILURE(install());
  }
  // The credentials and a server running the test release.
  void serve_start_answers() { ::serve_start_answers(world.core, "1.21.1"); }
  // Installs (again, after a case changed files) and makes the managed Java the wrapper of the stand-in game.
  void install() {
    auto installed = test::command(world.app, "runtime_install");
    ASSERT_TRUE(installed) << installed.error();
    test::write_java_wrapper(java, keep);
  }
  void serve_server_status(const std::string& version) {
    world.core.route("127.0.0.1", "/api/v1/game/server", Reply::ok(server_status(version)));
  }
  void configure_game(const std::string& words) { test::write_file(world.root / "game/stand-in.cfg", words); }
  lib::Answer play(Json args = Json::object()) { return request_play(world.app, std::move(args)); }
  Json play_ok(Json args = Json::object()) {
    auto answer = play(std::move(args));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? Json::parse(*answer) : Json();
  }
  size_t credential_requests() const { return world.core.count("127.0.0.1", "/api/v1/player/minecraft"); }

  test::InstallWorld world{dir.path()};
  fs::path java = world.root / "java/temurin-21/Contents/Home/bin/java";
};

TEST_F(Play, TestReleaseStartsTheGameWithItsArgumentFileAndMaskedLog) {
  Json view = play_ok({{"installedProfile", nullptr}, {"managedOstrale", false}});
  EXPECT_EQ(view["phase"], "running");
  EXPECT_EQ(view["game"], true);
  ASSERT_TRUE(view["logPath"].is_string());
  const fs::path log_path = view["logPath"].get<std::string>();
  EXPECT_EQ(log_path.filename(), "minecraft.log");
  const std::string log = started_log(view);

  auto kept = test::read_wrapper_record(keep);
  EXPECT_EQ(kept.command_line, (std::vector<std::string>{java.native(), "@/dev/fd/0"}));
  EXPECT_EQ(kept.environment, (std::vector<std::string>{"LANG=en_US.UTF-8"}));

  const fs::path folder = log_path.parent_path();
  const std::string game_dir = (world.root / "game").native();
  const std::string expected_head = "\"-Xms256m\"\n\"-Xmx" + std::to_string(view["ramMb"].get<int>()) +
                                    "m\"\n\"-XX:ErrorFile=/dev/null\"\n\"-Dlog4j.configurationFile=" +
                                    (folder / "console-log4j.xml").native() + "\"\n\"-XstartOnFirstThread\"\n" +
                                    "\"-Djava.library.path=" + (folder / "natives").native() + "\"\n\"-cp\"\n";
  EXPECT_TRUE(kept.argument_file.starts_with(expected_head)) << kept.argument_file;
  const std::string expected_tail = "\"net.fabricmc.loader.impl.launch.knot.KnotClient\"\n\"--username\"\n\"Hrac_01\"\n"
                                    "\"--gameDir\"\n\"" + game_dir + "\"\n\"--accessToken\"\n\"" + access_token +
                                    "\"\n\"--quickPlayMultiplayer\"\n\"play.example.net:25001\"\n";
  EXPECT_TRUE(kept.argument_file.ends_with(expected_tail)) << kept.argument_file;

  EXPECT_EQ(log.find(access_token), std::string::npos);
  EXPECT_NE(log.find("stdout token [redacted]\n"), std::string::npos);
  EXPECT_NE(log.find("stderr token [redacted]\n"), std::string::npos);
  EXPECT_NE(log.find("bad \uFFFD\uFFFD\n"), std::string::npos);
  EXPECT_NE(log.find("arg play.example.net:25001\n"), std::string::npos);

  EXPECT_EQ(test::read_file(folder / "console-log4j.xml").size(), 247u);
  EXPECT_EQ(test::read_file(folder / "console-log4j.xml"), installer::console_log_config);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(log_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::is_empty(folder / "natives"), true);

  // The session holds the busy flag and the lock: a second Play and an install are refused without requests.
  const auto before = credential_requests();
  auto second = play();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Instalace, kontrola nebo herní relace již probíhá");
  EXPECT_EQ(credential_requests(), before);

  const pid_t pid = view["pid"].get<pid_t>();
  ASSERT_NO_FATAL_FAILURE(expect_stopped(world.app));
  EXPECT_FALSE(alive(pid));
  auto reinstalled = test::command(world.app, "runtime_install");
  EXPECT_TRUE(reinstalled) << reinstalled.error();
}

TEST_F(Play, EmptyGameServerStartsWithoutQuickPlay) {
  auto server = test::scoped_game_server(" ");
  Json view = play_ok();
  started_log(view);
  EXPECT_EQ(test::read_wrapper_record(keep).argument_file.find("--quickPlayMultiplayer"), std::string::npos);
  EXPECT_EQ(world.core.count("127.0.0.1", "/api/v1/game/server"), 0u);
}

TEST_F(Play, LogStopsAtTheCapWhileTheGameKeepsRunning) {
  configure_game("flood 12\n");
  Json view = play_ok();
  const fs::path log = view["logPath"].get<std::string>();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(world.root / "game/flood-done"); }, game_wait));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto size = fs::file_size(log);
  EXPECT_GE(size, installer::game_log_cap);
  EXPECT_LT(size, installer::game_log_cap + 1024);
  EXPECT_TRUE(alive(view["pid"].get<pid_t>()));
  EXPECT_EQ(file_or_empty(log).find("stand-in running"), std::string::npos);
}

// The last `count` bytes of a file (fewer when it is shorter, empty when it cannot be read).
std::string tail_of(const fs::path& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t take = std::min(size, count);
  std::string tail(take, '\0');
  in.seekg(static_cast<std::streamoff>(size - take));
  in.read(tail.data(), static_cast<std::streamsize>(take));
  return in ? tail : std::string();
}

// Peak resident memory of this process, in KiB, since the last reset.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(Play, HugeLineWithoutLineFeedKeepsMemoryBoundedAndTokenMasked) {
  configure_game("long 20\n");
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = peak_kib();
  Json view = play_ok();
  const fs::path log = view["logPath"].get<std::string>();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(world.root / "game/long-done"); }, game_wait));
  // The line is followed by the start line once the copy thread has drained it. Only the log's tail is read until
  // the peak is taken, so that the test's own copies of the log do not count.
  ASSERT_TRUE(test::wait_until([&] { return tail_of(log, 17) == "stand-in running\n"; }, game_wait));
  EXPECT_LT(peak_kib() - before, 16 * 1024) << "the hub buffered the line";
  const std::string text = file_or_empty(log);
  EXPECT_EQ(text.find(access_token), std::string::npos);
  // Masked, the 20 MiB line stays below the cap: it is written whole, its pieces joined without a cut character.
  const std::string unit = "[redacted]ž-";
  const auto first = text.find(unit + unit);
  ASSERT_NE(first, std::string::npos);
  const auto end = text.find('\n', first);
  ASSERT_NE(end, std::string::npos);
  const std::size_t units = 20u * 1024 * 1024 / (access_token.size() + 3) + 1;
  EXPECT_EQ(end - first, units * unit.size());
  EXPECT_EQ(text.substr(first, end - first).find_first_not_of(unit), std::string::npos);
}

TEST_F(Play, GameIgnoringTerminationKeepsRunningAfterTheStopWait) {
  configure_game("ignore-term\n");
  Json view = play_ok();
  started_log(view);
  const auto started = std::chrono::steady_clock::now();
  auto stopped = test::command(world.app, "runtime_session_stop");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Hra dosud neskončila. Ukonči ji v Minecraftu.");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  EXPECT_TRUE(alive(view["pid"].get<pid_t>()));
  auto status = test::command(world.app, "runtime_session_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(Json::parse(*status)["phase"], "running");
}

TEST_F(Play, FailuresBeforeTheGameReleaseTheBusyFlagAndTheLock) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json args;
    std::string message;
    std::string server = default_server;  // the built-in game server address
  };
  const Case cases[] = {
      {"credentials 401", [&] { world.core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::status_only(401)); },
       Json::object(), "Core API nevydalo herní relaci."},
      {"credentials 403", [&] { world.core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::status_only(403)); },
       Json::object(), "Herní přístup je pozastaven."},
      {"credentials 409", [&] { world.core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::status_only(409)); },
       Json::object(), "Obnov ověření Minecraft účtu v Nastavení."},
      {"oversize credentials",
       [&] { world.core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::ok(std::string(65537, ' '))); },
       Json::object(), "Neplatná odpověď herní relace."},
      {"bad field",
       [&] {
         Json bad = game_credentials();
         bad["uuid"] = "0123";
         world.core.route("127.0.0.1", "/api/v1/player/minecraft", Reply::ok(bad.dump()));
       },
       Json::object(), "Neplatná herní relace."},
      {"server offline",
       [&] { world.core.route("127.0.0.1", "/api/v1/game/server", Reply::ok(R"({"state":"Online"})")); },
       Json::object(), "Herní server není dostupný."},
      {"server version with trailing space", [&] { serve_server_status("1.21.1 "); }, Json::object(),
       "Herní server vyžaduje jinou verzi Minecraftu."},
      {"bad hub token", [] {}, Json{{"session", "abc"}}, "Vyžaduje se platná relace KORMEDA."},
      {"pack incomplete", [&] { fs::remove(world.root / "game/mods" / world.pack.files.front().filename); },
       Json::object(), "Ověř nebo oprav herní balíček před spuštěním."},
      {"bad default address", [] {}, Json::object(), "Neplatná adresa herního serveru.", "a\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = test::scoped_game_server(c.server);
    c.arrange();
    auto answer = play(c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.message);
    EXPECT_FALSE(installer::ACTIVE.load());
    ASSERT_NO_FATAL_FAILURE(install());
    // Restore the good answers for the next case.
    serve_start_answers();
  }
}

TEST_F(Play, ReleaseGateDecidesTheOstraleForms) {
  const Json allowed = ostrale_release(true);
  auto with = [&](const std::string& pointer, const Json& value) {
    Json record = allowed;
    record[Json::json_pointer(pointer)] = value;
    return record;
  };
  auto without = [&](const std::string& key) {
    Json record = allowed;
    record.erase(key);
    return record;
  };
  // With the gate passed, the prepared profile is looked for in a launcher folder that lists no profiles, and the
  // managed road goes on to its quick-play check against a server that runs another version; each road ends with
  // its own text.
  test::write_file(world.home / "Library/Application Support/minecraft/launcher_profiles.json", "{}");
  const std::string refused = "Spuštění profilu KORMEDA 26.3 není v Core API povolené.";
  const std::string profile_road = "Chybí profily Minecraftu";
  const std::string managed_road = "Herní server vyžaduje jinou verzi Minecraftu.";
  struct Case {
    Json record;
    bool managed;
    std::string answer;
  };
  const Case cases[] = {
      {allowed, false, profile_road},
      {allowed, true, managed_road},
      {with("/managedOstrale", false), false, profile_road},
      {with("/managedOstrale", false), true, refused},
      {without("managedOstrale"), false, profile_road},
      {without("managedOstrale"), true, refused},
      {with("/launchEnabled", "true"), false, refused},
      {with("/launchEnabled", false), true, refused},
      {without("launchEnabled"), false, refused},
      {with("/installedProfile/minecraftVersion", "26.2"), false, refused},
      {with("/installedProfile/minecraftVersion", "26.2"), true, refused},
      {with("/installedProfile/fabricVersion", 0.201), false, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.dump() + (c.managed ? " managed" : " profile"));
    world.serve_release(c.record);
    auto answer = play({{"installedProfile", true}, {"managedOstrale", c.managed}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_FALSE(installer::ACTIVE.load());
  }
  world.core.route("127.0.0.1", "/api/v1/game/release", Reply::status_only(500));
  auto unreachable = play({{"installedProfile", true}});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Herní vydání nelze ověřit.");
}

// A minute after the hub's own clock.
std::uint64_t expiry_from_now() { return support::epoch_millis().value() + 60'000; }

TEST_F(Play, RefusedCatalogAnswersStartNothingAndReleaseTheBusyFlagAndTheLock) {
  test::Ed25519Key key;
  test::Ed25519Key stranger;
  test::CatalogKeySeam seam{key};
  const std::string document = support::compact(test::vanilla_manifest("alpha", expiry_from_now()));
  std::string tampered = document;
  tampered.replace(tampered.find("alpha.partners.test"), 5, "omega");
  struct Case {
    const char* name;
    std::string slug;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"Unsigned", "alpha", support::compact(support::OrderedJson{{"document", document}}),
       "Chybí metadata: signature"},
      {"SignedByAnotherKey", "alpha", test::partner_answer(document, stranger.sign_base64(document)),
       "Invalid Brivel manifest signature"},
      {"DocumentChangedAfterSigning", "alpha", test::partner_answer(tampered, key.sign_base64(document)),
       "Invalid Brivel manifest signature"},
      {"CommunityServerWithoutAnOstraleForm", "kormeda", support::compact(test::community_answer()),
       "Kormeda runtime is unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world.core.route("127.0.0.1", test::launch_path(c.slug), Reply::ok(c.body));
    const size_t before = credential_requests();
    auto answer = play({{"serverSlug", c.slug}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.message);
    EXPECT_FALSE(installer::ACTIVE.load());
    EXPECT_EQ(credential_requests(), before);
    EXPECT_FALSE(fs::exists(world.root / "instances/alpha"));
    ASSERT_NO_FATAL_FAILURE(install());
  }
}
}  // namespace

namespace {
// The 26.3 worlds, with a Core API of their own: the credentials, a server running 26.3 and a release record.
class OwnCorePlay : public PlaySuite {
 protected:
  void serve_core(const Json& release) {
    core.route("127.0.0.1", "/api/v1/game/release", Reply::ok(release.dump()));
    serve_start_answers(core, "26.3");
  }

  test::HttpsServer core{test::HttpsServer::Mode::plain};
  test::CoreApiSeam core_api{core};
  platform::App app = test::app_with_data_dir(dir.path() / "data");
};

// The managed Ostrale edition, installed on the way: the 26.3 vendor world and a Core API of its own.
class ManagedPlay : public OwnCorePlay {
 protected:
  void SetUp() override {
    ostrale.use_java_wrapper(keep);
    test::serve_managed_edition(core, ostrale);
  }

  test::OstraleWorld ostrale{dir.path() / "ostrale"};
};

TEST_F(ManagedPlay, InstallsTheEditionOnTheWayAndStartsIt) {
  auto view = started_game(app, {{"installedProfile", true}, {"managedOstrale", true}});
  ASSERT_TRUE(view);
  const fs::path log = (*view)["logPath"].get<std::string>();
  EXPECT_EQ(log.filename(), "minecraft.log");
  EXPECT_EQ(file_or_empty(log).find(access_token), std::string::npos);

  auto kept = jre_bundle_start();
  auto root = runtime::root(app);
  ASSERT_TRUE(root);
  EXPECT_NE(kept.argument_file.find("\n\"net.fabricmc.loader.impl.launch.knot.KnotClient\"\n"), std::string::npos);
  EXPECT_TRUE(kept.argument_file.ends_with("\"--quickPlayMultiplayer\"\n\"play.example.net:25001\"\n"))
      << kept.argument_file;
  EXPECT_TRUE(fs::exists(*root / "ostrale/ready"));
  // Early checks before the install and the checks before the start.
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/player/minecraft"), 2u);
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/game/server"), 2u);
  expect_stopped(app);
}

TEST_F(ManagedPlay, CommunityServerJoinsTheAddressOfItsLaunchAnswer) {
  core.route("127.0.0.1", test::launch_path("kormeda"),
             Reply::ok(support::compact(test::community_answer("join.kormeda.test", 25570))));
  ASSERT_TRUE(started_game(app, {{"managedOstrale", true}, {"serverSlug", "kormeda"}}));
  auto kept = jre_bundle_start();
  EXPECT_TRUE(kept.argument_file.ends_with("\"--quickPlayMultiplayer\"\n\"join.kormeda.test:25570\"\n"))
      << kept.argument_file;
  // Only the pre-check against the built-in address: the answer's address is joined unchecked.
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/game/server"), 1u);
  EXPECT_EQ(core.count("127.0.0.1", test::launch_path("kormeda")), 1u);
}

TEST_F(ManagedPlay, ModdedPartnerStartsItsOwnInstanceWithoutTheReleaseRecord) {
  test::Ed25519Key key;
  test::CatalogKeySeam seam{key};
  test::serve_partner(core, key, test::modded_manifest("alpha", expiry_from_now(), ostrale.pack.files));
  // The flags are not read for a partner server.
  auto view = started_game(app, {{"installedProfile", true}, {"serverSlug", "alpha"}});
  ASSERT_TRUE(view);
  const std::string log = file_or_empty((*view)["logPath"].get<std::string>());
  EXPECT_NE(log.find("arg alpha.partners.test:25565\n"), std::string::npos) << log;

  auto kept = jre_bundle_start();
  auto root = runtime::root(app);
  ASSERT_TRUE(root);
  EXPECT_NE(kept.argument_file.find("\n\"net.fabricmc.loader.impl.launch.knot.KnotClient\"\n"), std::string::npos);
  EXPECT_NE(kept.argument_file.find("\"--gameDir\"\n\"" + (*root / "instances/alpha/game").native() + "\"\n"),
            std::string::npos)
      << kept.argument_file;
  EXPECT_TRUE(kept.argument_file.ends_with("\"--quickPlayMultiplayer\"\n\"alpha.partners.test:25565\"\n"))
      << kept.argument_file;
  for (const auto& [name, bytes] : ostrale.mods)
    EXPECT_EQ(test::read_file(*root / "instances/alpha/game/mods" / name), bytes) << name;
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/game/release"), 0u);
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/game/server"), 0u);
  // Before the install and before the start.
  EXPECT_EQ(core.count("127.0.0.1", "/api/v1/player/minecraft"), 2u);
}

// The Ostrale profile prepared in the official launcher (a temporary HOME holding a verified 26.3 installation).
class PreparedProfilePlay : public OwnCorePlay {
 protected:
  void SetUp() override {
    fs::create_directories(launcher);
    launcher = fs::canonical(launcher);
    seams_.add(test::scoped_env("HOME", (dir.path() / "home").string()));
    world.install();
    seams_.add(test::scoped_mod_pins({{{map_name, support::sha256_hex(map)}}, {}}));
    fs::copy(world.files_base, launcher, fs::copy_options::recursive);
    const fs::path java_home =
        launcher / "runtime/java-runtime-epsilon/mac-os-arm64/java-runtime-epsilon/jre.bundle/Contents/Home";
    fs::create_directories(java_home);
    fs::copy(world.java_home, java_home, fs::copy_options::recursive);
    test::write_java_wrapper(java_home / "bin/java", keep);
    test::write_file(launcher / "profiles/ostrale/mods" / map_name, map);
    test::write_file(launcher / "launcher_profiles.json",
                     Json{{"profiles", Json{{"a", Json{{"name", "KORMEDA – modovaný svět 26.3"},
                                                       {"lastVersionId", "fabric-loader-0.20.1-26.3"},
                                                       {"gameDir", (launcher / "profiles/ostrale").string()},
                                                       {"type", "custom"}}}}},
                          {"version", 3}}
                         .dump());
    serve_core(ostrale_release(false));
  }

  test::Seams seams_;
  const std::string map_name = "kormeda-world-map-0.1.5.jar";
  const std::string map = "world map mod bytes";
  fs::path launcher = dir.path() / "home/Library/Application Support/minecraft";
  test::VendorWorld world{dir.path() / "vendor", installer::PlanLine::ostrale};
};

TEST_F(PreparedProfilePlay, StartsTheLaunchersProfileInItsGameFolder) {
  ASSERT_TRUE(started_game(app, {{"installedProfile", true}}));
  auto kept = jre_bundle_start();
  EXPECT_NE(kept.argument_file.find("\"--gameDir\"\n\"" + (launcher / "profiles/ostrale").native() + "\"\n"),
            std::string::npos);
  EXPECT_TRUE(kept.argument_file.ends_with("\"--quickPlayMultiplayer\"\n\"play.example.net:25001\"\n"));
  expect_stopped(app);
}
}  // namespace
