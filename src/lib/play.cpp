/*
 * Turns a play request into a started game: one installation is chosen, checked or installed, and
 * its Java arguments are put into a file for the start. launch_selected runs the sequence and
 * calls choose, which returns a Chosen with the plan and perhaps an address, so the steps after it
 * need not know which form was picked. The busy flag and the runtime lock are taken before any
 * other work and stay held up to the start. A step that fails inside TRY ends the launch, and its
 * error becomes the answer.
 */
#include "lib/play.hpp"

#include <memory>
#include <variant>
#include <vector>

#include "installer/brivel/launch_answer.hpp"
#include "installer/busy.hpp"
#include "installer/fetch/net.hpp"
#include "installer/launch/game_credentials.hpp"
#include "installer/launch/game_start.hpp"
#include "installer/launch/launch_args.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/launch/ostrale_profile.hpp"
#include "installer/lock.hpp"
#include "installer/metadata/game_line.hpp"
#include "installer/mods/mod_files.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/mods/ostrale_pack.hpp"
#include "installer/session/game_session.hpp"
#include "ostrale/install.hpp"
#include "ostrale/partner.hpp"
#include "ostrale/presets.hpp"
#include "runtime/layout.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace lib {
namespace {
using installer::LaunchPlan;
using support::Result;
using support::Status;

constexpr const char* launch_busy = "Instalace, kontrola nebo herní relace již probíhá";
// Answers three cases in test_release: no installed version, a version other than the manifest's,
// and an incomplete mod report.
constexpr const char* pack_not_ready = "Ověř nebo oprav herní balíček před spuštěním.";
// One text for each mismatch in release_gate, so the answer does not tell which field differed. A
// record that cannot be fetched fails with its own text.
constexpr const char* profile_not_allowed = "Spuštění profilu KORMEDA 26.3 není v Core API povolené.";

// The installation chosen, with the address to join when one is known already.
struct Chosen {
  LaunchPlan plan;
  std::optional<std::string> address{};
  // Matters only while address is empty, when launch_selected passes it to quick_play_server. The
  // managed and prepared forms set it; the test release and partner instances keep false.
  bool fixed_address = false;
};

// Passes only when the release record enables launching and names exactly the game and loader
// versions built into this program. Neither form behind it is touched before this answer.
Status release_gate(const support::http::Client& client, bool managed_ostrale) {
  auto record = TRY(installer::core_record(client, "/api/v1/game/release", "Herní vydání nelze ověřit."));
  // A member missing from the record counts as a mismatch, so an incomplete record refuses the
  // launch.
  auto is = [&](std::initializer_list<std::string_view> path, const support::Json& expected) {
    const support::Json* value = installer::member(record, path);
    return value && *value == expected;
  };
  // managedOstrale is demanded for the managed edition alone. With managed_ostrale false, that
  // field is not read, and launchEnabled plus the two versions decide.
  if ((managed_ostrale && !is({"managedOstrale"}, true)) || !is({"launchEnabled"}, true) ||
      !is({"installedProfile", "minecraftVersion"}, std::string(installer::ostrale_game_version)) ||
      !is({"installedProfile", "fabricVersion"}, std::string(installer::ostrale_fabric_loader))) {
    return support::fail(profile_not_allowed);
  }
  return {};
}

// The pack's game version is compared before install runs, so a mismatched pack changes nothing on
// disk here. The two quick play steps come last because they work in the game folder that the
// finished plan names.
Result<LaunchPlan> managed_edition(const runtime::Layout& layout) {
  auto pack = TRY(installer::current_ostrale_pack());
  if (pack.minecraft_version != installer::ostrale_game_version) return support::fail("The pack does not match Ostrale.");
  auto plan = TRY(installer::ostrale::install(layout, pack));
  TRY(installer::ostrale::prepare_quick_play_options(plan.game_dir));
  TRY(installer::ostrale::prepare_quick_play_mod_settings(plan.game_dir));
  return plan;
}

Result<LaunchPlan> prepared_profile(const runtime::Layout& layout) {
  auto profile = TRY(installer::ostrale_profile());
  return installer::build_ostrale_plan(layout, std::move(profile));
}

// Installs no pack of its own: the player must already have the version the manifest names.
// Recovery goes first, so the installed version and the mods folder are read only after it has
// succeeded.
Result<LaunchPlan> test_release(const runtime::Layout& layout) {
  TRY(installer::recover_pack(layout.root()));
  auto plan = TRY(installer::build_launch_plan(layout));
  auto manifest = TRY(installer::fetch_manifest("/api/v1/game/modpack"));
  auto installed = installer::client_installed_version(layout);
  // Only equality passes: with manifest version 1.5, an installed 1.4, an installed 1.6 and no
  // installed version are all refused.
  if (!installed || *installed != manifest.version) return support::fail(pack_not_ready);
  auto mods = TRY(layout.mods_path());
  // A matching version is not enough; the mods folder is also compared with the manifest's file
  // list.
  auto report = TRY(installer::mod_report(mods, manifest.files));
  if (!report.complete) return support::fail(pack_not_ready);
  return plan;
}

Result<Chosen> partner_instance(const runtime::Layout& layout, const support::http::Client& client,
                                const std::string& hub_token, installer::brivel::ServerManifest manifest) {
  // The player's game access is looked at before the partner's files are installed, so that a refusal comes before
  // any download; the answer is dropped and asked for again right before the start.
  TRY(installer::fetch_game_credentials(client, hub_token));
  auto instance = TRY(installer::brivel::install(layout, std::move(manifest)));
  return Chosen{.plan = std::move(instance.plan), .address = std::move(instance.address)};
}

// Steps up to the plan: the launch answer, the release gate and the installation of the chosen form.
Result<Chosen> choose(const runtime::Layout& layout, const support::http::Client& client, const std::string& hub_token,
                      bool installed_profile, bool managed_ostrale, const std::optional<std::string>& server_slug) {
  // Stays empty without a slug; with one, only the Official answer fills it.
  std::optional<std::string> community_address;
  if (server_slug) {
    auto selected = TRY(installer::brivel::load(client, hub_token, *server_slug));
    // A partner server brings its own installation, so this path returns before installed_profile,
    // managed_ostrale or the release gate is looked at.
    if (auto* partner = std::get_if<installer::brivel::Partner>(&selected))
      return partner_instance(layout, client, hub_token, std::move(partner->manifest));
    community_address = std::get<installer::brivel::Official>(selected).address;
  }
  // With neither flag set, the test release is the only form left. It cannot be combined with a
  // community address, so that case is refused before any pack work.
  if (!installed_profile && !managed_ostrale) {
    if (community_address) return support::fail("Kormeda runtime is unavailable");
    auto plan = TRY(test_release(layout));
    return Chosen{.plan = std::move(plan)};
  }
  TRY(release_gate(client, managed_ostrale));
  // The managed edition looks at the game server and the player's game access before its long install, so that a
  // refusal comes before any download; both answers are dropped and asked for again right before the start.
  if (managed_ostrale) {
    TRY(installer::quick_play_server(client, installer::ostrale_game_version, true));
    TRY(installer::fetch_game_credentials(client, hub_token));
  }
  // With both flags set, the managed edition wins.
  auto plan = TRY(managed_ostrale ? managed_edition(layout) : prepared_profile(layout));
  return Chosen{.plan = std::move(plan), .address = std::move(community_address), .fixed_address = true};
}
}  // namespace

Result<installer::SessionView> launch_selected(const runtime::Layout& layout, const std::string& hub_token,
                                               bool installed_profile, bool managed_ostrale,
                                               const std::optional<std::string>& server_slug) {
  // Taken ahead of the lock, so a launch that finds the flag in use answers launch_busy without
  // trying the lock.
  auto busy = TRY(installer::BusyGuard::take(launch_busy));
  auto lock = TRY(installer::lock_runtime(layout));
  auto client = TRY(support::http::make_client(support::http::profiles::launch()));
  auto chosen = TRY(choose(layout, client, hub_token, installed_profile, managed_ostrale, server_slug));
  // A community or partner address that is already known skips this query. Otherwise the server is
  // asked for with the game version of the plan just chosen.
  if (!chosen.address) {
    auto address = TRY(installer::quick_play_server(client, chosen.plan.check.minecraft, chosen.fixed_address));
    chosen.address = std::move(address);
  }
  // For the test release and the prepared profile this is the first request for credentials, so a
  // refusal shows up only here.
  auto credentials = TRY(installer::fetch_game_credentials(client, hub_token));
  // From here each step feeds the next: the folder goes into the arguments, the arguments into the
  // file, and the file into the start.
  auto game = TRY(installer::create_game_folder(layout));
  auto arguments = TRY(installer::java_arguments(chosen.plan, credentials, game, chosen.address));
  auto file = TRY(installer::argument_file(arguments));
  // By default, writing to a pipe whose reader has gone ends the process with SIGPIPE. Once
  // ignored, such a write fails with an error instead.
  support::ignore_sigpipe();
  // Declared after the busy flag, the lock is closed first on every way out.
  return installer::start_game(chosen.plan, game, file,
                               std::make_shared<const std::string>(credentials.access_token), busy, lock);
}

support::Result<support::OrderedJson> play_command(const runtime::Layout& layout, const std::string& session,
                                                   bool installed_profile, bool managed_ostrale,
                                                   const std::optional<std::string>& server_slug) {
  auto view = TRY(launch_selected(layout, session, installed_profile, managed_ostrale, server_slug));
  return installer::to_json(view);
}
}  // namespace lib
