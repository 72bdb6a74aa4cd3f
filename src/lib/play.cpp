/*
 * Turns a launch request into a running game. launch_selected drives the sequence: it takes the
 * busy flag and the runtime lock, lets choose prepare an installation, resolves the server address
 * and credentials, and has the Java arguments built and the child started. What passes between the
 * steps is a LaunchPlan, joined later by an address, credentials and a fresh log folder. Each step
 * returns a Result, and the first error ends the launch. The order matters: the locks come before
 * work on the installation, and the session lock is taken only for the start itself.
 */
#include "lib/play.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <variant>
#include <vector>

#include "installer/brivel/launch_answer.hpp"
#include "installer/busy.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/launch/game_credentials.hpp"
#include "installer/launch/launch_args.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/launch/ostrale_profile.hpp"
#include "installer/lock.hpp"
#include "installer/mods/mod_files.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/mods/ostrale_pack.hpp"
#include "ostrale/install.hpp"
#include "ostrale/partner.hpp"
#include "ostrale/presets.hpp"
#include "runtime/layout.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace lib {
namespace {
using installer::LaunchPlan;
using support::Result;
using support::Status;

constexpr const char* launch_busy = "Instalace, kontrola nebo herní relace již probíhá";
// Shared by two checks in test_release: a client version that differs from the manifest and an
// incomplete set of mod files.
constexpr const char* pack_not_ready = "Ověř nebo oprav herní balíček před spuštěním.";
constexpr const char* profile_not_allowed = "Spuštění profilu KORMEDA 26.3 není v Core API povolené.";

// The installation chosen, with the address to join when one is known already.
struct Chosen {
  LaunchPlan plan;
  // Empty means launch_selected still has to ask quick_play_server.
  std::optional<std::string> address{};
  // Passed on as the last argument of quick_play_server when the address is empty. The two gated
  // editions set it; the test release and partner instances leave it false.
  bool fixed_address = false;
};

// Lets a launch through only when the fetched release record agrees on every required field; a
// record that cannot be fetched ends the launch with that error.
Status release_gate(const support::http::Client& client, bool managed_ostrale) {
  auto record = installer::core_record(client, "/api/v1/game/release", "Herní vydání nelze ověřit.");
  if (!record) return std::unexpected(record.error());
  // An absent field counts as a mismatch, so an incomplete record keeps the gate closed.
  auto is = [&](std::initializer_list<std::string_view> path, const support::Json& expected) {
    const support::Json* value = installer::member(*record, path);
    return value && *value == expected;
  };
  // managedOstrale is looked at only for the managed edition, the other three fields for both.
  // With managed_ostrale false, a record that lacks managedOstrale can still pass, while a
  // minecraftVersion of "26.2" fails either way.
  if ((managed_ostrale && !is({"managedOstrale"}, true)) || !is({"launchEnabled"}, true) ||
      !is({"installedProfile", "minecraftVersion"}, "26.3") || !is({"installedProfile", "fabricVersion"}, "0.20.1")) {
    return support::fail(profile_not_allowed);
  }
  return {};
}

// Installs the current pack, then prepares its game folder for quick play. A failure in either
// preparation step discards the plan, so the game is not started with half of its settings in
// place.
Result<LaunchPlan> managed_edition(const runtime::Layout& layout) {
  auto pack = installer::current_ostrale_pack();
  if (!pack) return std::unexpected(pack.error());
  // Compared before install runs, so a pack for another game version is refused before its files
  // are put in place.
  if (pack->minecraft_version != "26.3") return support::fail("The pack does not match Ostrale.");
  auto plan = installer::ostrale::install(layout, *pack);
  if (!plan) return std::unexpected(plan.error());
  // Both preparation steps need the game folder named by the plan, so they can run only after
  // install.
  if (auto options = installer::ostrale::prepare_quick_play_options(plan->game_dir); !options)
    return std::unexpected(options.error());
  if (auto settings = installer::ostrale::prepare_quick_play_mod_settings(plan->game_dir); !settings)
    return std::unexpected(settings.error());
  return plan;
}

// Builds a plan from the existing profile; without a profile there is nothing to build from and
// its error is returned.
Result<LaunchPlan> prepared_profile(const runtime::Layout& layout) {
  auto profile = installer::ostrale_profile();
  if (!profile) return std::unexpected(profile.error());
  return installer::build_ostrale_plan(layout, std::move(*profile));
}

// Verifies the installed pack against the published manifest instead of installing it. The plan is
// built early but leaves this function only after the version and the mod files have both passed.
Result<LaunchPlan> test_release(const runtime::Layout& layout) {
  // Recovery goes first so that the plan and the checks below look at the pack as recovery left
  // it.
  if (auto recovered = installer::recover_pack(layout.root()); !recovered) return std::unexpected(recovered.error());
  auto plan = installer::build_launch_plan(layout);
  if (!plan) return std::unexpected(plan.error());
  auto manifest = installer::fetch_manifest("/api/v1/game/modpack");
  if (!manifest) return std::unexpected(manifest.error());
  auto installed = installer::client_installed_version(layout);
  // No recorded version is treated like a wrong one: both ask the user to verify or repair the
  // pack.
  if (!installed || *installed != manifest->version) return support::fail(pack_not_ready);
  auto mods = installer::safe_join(layout.root(), runtime::Layout::mods);
  if (!mods) return std::unexpected(mods.error());
  auto report = installer::mod_report(*mods, manifest->files);
  if (!report) return std::unexpected(report.error());
  // A report can be produced without error and still say that files do not match, so completeness
  // is a separate test.
  if (!report->complete) return support::fail(pack_not_ready);
  return plan;
}

Result<Chosen> partner_instance(const runtime::Layout& layout, const support::http::Client& client,
                                const std::string& hub_token, installer::brivel::ServerManifest manifest) {
  // Only success matters here and the answer is dropped. A user who cannot get credentials is
  // turned away before the instance is installed; launch_selected fetches the set that is really
  // used.
  if (auto early = installer::fetch_game_credentials(client, hub_token); !early) return std::unexpected(early.error());
  auto instance = installer::brivel::install(layout, std::move(manifest));
  if (!instance) return std::unexpected(instance.error());
  return Chosen{.plan = std::move(instance->plan), .address = std::move(instance->address)};
}

// Steps up to the plan: the launch answer, the release gate and the installation of the chosen form.
Result<Chosen> choose(const runtime::Layout& layout, const support::http::Client& client, const std::string& hub_token,
                      bool installed_profile, bool managed_ostrale, const std::optional<std::string>& server_slug) {
  std::optional<std::string> community_address;
  if (server_slug) {
    auto selected = installer::brivel::load(client, hub_token, *server_slug);
    if (!selected) return std::unexpected(selected.error());
    // A partner server brings its own manifest and returns here, so the two edition flags and the
    // release gate have no say in it.
    if (auto* partner = std::get_if<installer::brivel::Partner>(&*selected))
      return partner_instance(layout, client, hub_token, std::move(partner->manifest));
    // Partner was handled above, so the answer is read as Official; std::get would throw if it
    // held another alternative.
    community_address = std::get<installer::brivel::Official>(*selected).address;
  }
  // With neither flag set the test release is used, which does not go through the release gate. It
  // is not combined with a community address, so a slug that led to one fails here.
  if (!installed_profile && !managed_ostrale) {
    if (community_address) return support::fail("Kormeda runtime is unavailable");
    auto plan = test_release(layout);
    if (!plan) return std::unexpected(plan.error());
    return Chosen{.plan = std::move(*plan)};
  }
  // Asked before anything is installed, so a closed gate leaves the installation as it was.
  if (auto gate = release_gate(client, managed_ostrale); !gate) return std::unexpected(gate.error());
  if (managed_ostrale) {
    // Both answers are dropped. The two calls make a missing server or missing credentials fail
    // before managed_edition starts its install.
    if (auto early = installer::quick_play_server(client, "26.3", true); !early) return std::unexpected(early.error());
    if (auto early = installer::fetch_game_credentials(client, hub_token); !early)
      return std::unexpected(early.error());
  }
  // managed_ostrale wins when both flags are set.
  auto plan = managed_ostrale ? managed_edition(layout) : prepared_profile(layout);
  if (!plan) return std::unexpected(plan.error());
  // Without a server slug the community address is still empty, and launch_selected then looks one
  // up with fixed_address set.
  return Chosen{.plan = std::move(*plan), .address = std::move(community_address), .fixed_address = true};
}

// Paths inside the folder of one launch, plus its open log. The log is shared because the copiers
// of standard output and standard error both receive it.
struct GameFolder {
  std::filesystem::path natives;
  std::filesystem::path log_config;
  std::filesystem::path log_path;
  std::shared_ptr<installer::GameLog> log;
};

// With may_exist an existing entry counts as success and its mode stays as it is. EEXIST does not
// prove that the entry is a folder; if it were a file, creating something inside it would fail
// next.
Status make_folder(const std::filesystem::path& path, mode_t mode, bool may_exist) {
  if (::mkdir(path.c_str(), mode) == 0 || (may_exist && errno == EEXIST)) return {};
  return support::fail(support::err::last_io());
}

// logs/game-{pid}-{nanos} with natives/, console-log4j.xml and a new minecraft.log.
Result<GameFolder> create_game_folder(const runtime::Layout& layout) {
  auto name = support::temporary_name("game-");
  if (!name) return std::unexpected(name.error());
  auto logs = installer::safe_join(layout.root(), runtime::Layout::logs);
  if (!logs) return std::unexpected(logs.error());
  auto folder = installer::safe_join(layout.root(), std::string(runtime::Layout::logs) + "/" + *name);
  if (!folder) return std::unexpected(folder.error());
  // The logs folder is normally left from earlier launches, so it may exist. The launch's own
  // folder may not, which keeps two launches from sharing one log.
  if (auto made = make_folder(*logs, 0700, true); !made) return std::unexpected(made.error());
  if (auto made = make_folder(*folder, 0700, false); !made) return std::unexpected(made.error());
  GameFolder game{.natives = *folder / "natives", .log_config = *folder / "console-log4j.xml",
                  .log_path = *folder / "minecraft.log", .log = std::make_shared<installer::GameLog>()};
  // The umask narrows this mode, and the 0700 folder around it is what limits access.
  if (auto made = make_folder(game.natives, 0777, false); !made) return std::unexpected(made.error());
  auto config = support::open_file(game.log_config, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!config) return std::unexpected(config.error());
  if (auto written = support::write_all(config->get(), console_log_config); !written)
    return std::unexpected(written.error());
  // O_EXCL refuses a log that already exists, and O_APPEND places each write at the current end of
  // the file.
  auto log = support::open_file(game.log_path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
  if (!log) return std::unexpected(log.error());
  game.log->file = std::move(*log);
  return game;
}

// Returns the path's bytes unchanged, or the caller's message when they are not valid UTF-8.
Result<std::string> utf8_text(const std::filesystem::path& path, std::string_view message) {
  if (!support::valid_utf8(path.native())) return support::fail(std::string(message));
  return path.native();
}

// The Java arguments in launch order.
Result<std::vector<std::string>> java_arguments(const LaunchPlan& plan, const installer::GameCredentials& credentials,
                                                const GameFolder& game, const std::optional<std::string>& address) {
  auto game_dir = utf8_text(plan.game_dir, "Neplatná cesta hry");
  if (!game_dir) return std::unexpected(game_dir.error());
  auto natives = utf8_text(game.natives, "Neplatná cesta knihoven");
  if (!natives) return std::unexpected(natives.error());
  if (!support::valid_utf8(plan.classpath)) return support::fail("Neplatná classpath");
  auto assets = utf8_text(plan.assets_root, "Neplatná cesta zdrojů");
  if (!assets) return std::unexpected(assets.error());
  auto table = installer::placeholder_table(
      plan, credentials,
      {.natives_directory = *natives, .classpath = plan.classpath, .game_directory = *game_dir, .assets_root = *assets});
  // Options for the JVM itself come first. A ram_mb of 4096 gives "-Xmx4096m", and the JVM's fatal
  // error report goes to /dev/null. The log_config path lies in the same folder as natives, so the
  // check on natives covers it too.
  std::vector<std::string> arguments = {"-Xms256m", "-Xmx" + std::to_string(plan.check.ram_mb) + "m",
                                        "-XX:ErrorFile=/dev/null",
                                        "-Dlog4j.configurationFile=" + game.log_config.native()};
  // Appends the rendered templates in their given order and stops at the first one that cannot be
  // rendered.
  auto render_into = [&](const std::vector<std::string>& templates) -> Status {
    for (const auto& argument : templates) {
      auto rendered = installer::render_argument(argument, table);
      if (!rendered) return std::unexpected(rendered.error());
      arguments.push_back(std::move(*rendered));
    }
    return {};
  };
  if (auto jvm = render_into(plan.jvm_args); !jvm) return std::unexpected(jvm.error());
  // Java takes what follows the main class as arguments of the program, so JVM options must stand
  // before this entry and game options after it.
  arguments.push_back(plan.check.main_class);
  if (auto game_args = render_into(plan.game_args); !game_args) return std::unexpected(game_args.error());
  // The option and its value are two separate entries. Without an address the game starts without
  // joining a server.
  if (address) {
    arguments.emplace_back("--quickPlayMultiplayer");
    arguments.push_back(*address);
  }
  return arguments;
}

// Under the session lock: spawn, output threads, argument file, record, monitor, first snapshot. The busy flag and
// the lock pass to the slot only when the game is recorded; before that a failure leaves them with the caller,
// after the child has been killed and reaped.
Result<installer::SessionView> start_game(const LaunchPlan& plan, const GameFolder& game, const std::string& arguments,
                                          std::shared_ptr<const std::string> token, installer::BusyGuard& busy,
                                          support::Fd& lock) {
  auto slot = installer::session_lock();
  if (!slot) return std::unexpected(slot.error());
  installer::Session& session = **slot;
  // Polled before has_child is asked, so that the answer reflects the child's current state and
  // not an older one.
  session.poll();
  if (session.has_child()) return support::fail("Herní relace již běží");
  // The only command-line argument makes Java read its real arguments from standard input as an
  // argument file. The rendered credentials therefore do not appear in the process list.
  support::ChildInvocation invocation{.program = plan.java,
                                      .args = {"@/dev/fd/0"},
                                      .env = {"LANG=en_US.UTF-8"},
                                      .cwd = plan.game_dir,
                                      .stdin_mode = support::Stdio::pipe,
                                      .stdout_mode = support::Stdio::pipe,
                                      .stderr_mode = support::Stdio::pipe};
  auto spawned = support::Child::spawn(invocation);
  if (!spawned) return std::unexpected(spawned.error());
  installer::ProbeChild child(std::move(*spawned));  // killed and reaped on every way out below
  if (!child.stdout_pipe()) return support::fail("Chybí výstup hry");
  // Both output copiers start before the arguments are written. Otherwise a child that fills an
  // output pipe while this side is blocked on a full input pipe could leave both waiting for each
  // other.
  if (auto copying = installer::copy_output(std::move(child.stdout_pipe()), game.log, token); !copying)
    return std::unexpected(copying.error());
  if (!child.stderr_pipe()) return support::fail("Chybí chybový výstup hry");
  if (auto copying = installer::copy_output(std::move(child.stderr_pipe()), game.log, token); !copying)
    return std::unexpected(copying.error());
  if (!child.stdin_pipe()) return support::fail("Chybí vstup spouštěče");
  if (auto written = support::write_all(child.stdin_pipe().get(), arguments); !written)
    return std::unexpected(written.error());
  // Closes the write end. Java reads the argument file up to its end, so it would keep waiting
  // while this descriptor stayed open.
  child.stdin_pipe() = support::Fd();
  // The child is recorded before the lock is handed over and the monitor started, since both act
  // on the session that now owns it.
  session.record(std::move(child), game.log_path, plan.check.ram_mb, true, std::move(busy));
  session.hold_runtime_lock(std::move(lock));
  if (auto monitored = installer::monitor_session(session); !monitored) return std::unexpected(monitored.error());
  // The session lock is still held, so the snapshot describes the session just recorded.
  return session.snapshot();
}
}  // namespace

Result<installer::SessionView> launch_selected(const std::filesystem::path& root, const std::string& hub_token,
                                               bool installed_profile, bool managed_ostrale,
                                               const std::optional<std::string>& server_slug) {
  // Taken first, so a refused launch ends before the runtime lock or the network is touched.
  auto busy = installer::BusyGuard::take(launch_busy);
  if (!busy) return std::unexpected(busy.error());
  const runtime::Layout layout(root);
  auto lock = installer::lock_runtime(layout);
  if (!lock) return std::unexpected(lock.error());
  auto client = support::http::make_client(support::http::profiles::launch());
  if (!client) return std::unexpected(client.error());
  auto chosen = choose(layout, *client, hub_token, installed_profile, managed_ostrale, server_slug);
  if (!chosen) return std::unexpected(chosen.error());
  // Looked up only now because the request needs the Minecraft version of the chosen plan.
  if (!chosen->address) {
    auto address = installer::quick_play_server(*client, chosen->plan.check.minecraft, chosen->fixed_address);
    if (!address) return std::unexpected(address.error());
    chosen->address = std::move(*address);
  }
  // This is the fetch whose token reaches the game; the earlier ones in choose only tested that it
  // would succeed.
  auto credentials = installer::fetch_game_credentials(*client, hub_token);
  if (!credentials) return std::unexpected(credentials.error());
  // Created after the network steps, so a launch that fails in them leaves no log folder behind.
  auto game = create_game_folder(layout);
  if (!game) return std::unexpected(game.error());
  auto arguments = java_arguments(chosen->plan, *credentials, *game, chosen->address);
  if (!arguments) return std::unexpected(arguments.error());
  auto file = installer::argument_file(*arguments);
  if (!file) return std::unexpected(file.error());
  // If Java exits before reading its arguments, the write in start_game then returns an error
  // instead of ending this process with SIGPIPE.
  support::ignore_sigpipe();
  // Declared after the busy flag, the lock is closed first on every way out.
  return start_game(chosen->plan, *game, *file, std::make_shared<const std::string>(credentials->access_token), *busy,
                    *lock);
}

// The session argument is what launch_selected receives as the hub token.
support::Result<support::OrderedJson> play_command(const std::filesystem::path& root, const std::string& session,
                                                   bool installed_profile, bool managed_ostrale,
                                                   const std::optional<std::string>& server_slug) {
  auto view = launch_selected(root, session, installed_profile, managed_ostrale, server_slug);
  if (!view) return std::unexpected(view.error());
  return installer::to_json(*view);
}
}  // namespace lib
