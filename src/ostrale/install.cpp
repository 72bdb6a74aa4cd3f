/*
 * Installs the edition step by step (Java, game files, mod pack), then builds the verified launch
 * plan from the result; the first step that fails ends the run.
 */
#include "ostrale/install.hpp"

#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/progress.hpp"
#include "ostrale/game.hpp"
#include "ostrale/java.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer::ostrale {
support::Result<installer::LaunchPlan> install(const runtime::Layout& layout, const installer::ModManifest& pack) {
  auto edition = TRY(layout.ostrale_path());
  auto game_dir = TRY(layout.ostrale_game_path());
  TRY(support::create_directories(game_dir));
  installer::reset_downloaded_bytes();

  auto client = TRY(installer::client());
  auto java_home = TRY(install_java(client, edition));
  TRY(install_game(client, game_dir, true));
  TRY(installer::install_client_pack_inner(edition, pack, std::nullopt, false));

  installer::phase("Ostrale · verifying", 1);
  auto plan = TRY(installer::build_verified_plan(layout, game_dir, game_dir, java_home, installer::PlanLine::ostrale));
  // The marker comes last and holds the pack version, so it is written only when the steps above
  // and the verification have succeeded.
  TRY(installer::write_metadata(layout.root(), runtime::Layout::ostrale_ready, pack.version));
  installer::step();
  return plan;
}
}  // namespace installer::ostrale
