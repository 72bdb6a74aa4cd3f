/*
 * Runs the whole installation of the edition in a fixed order: folders, Java runtime, game files
 * with Fabric, mod pack, verification and finally the marker. Each stage returns early on failure,
 * so a later one can rely on the files of those before it.
 */
#include "ostrale/install.hpp"

#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/progress.hpp"
#include "ostrale/game.hpp"
#include "ostrale/java.hpp"
#include "support/files.hpp"

namespace installer::ostrale {
support::Result<installer::LaunchPlan> install(const runtime::Layout& layout, const installer::ModManifest& pack) {
  auto edition = installer::safe_join(layout.root(), runtime::Layout::ostrale);
  if (!edition) return support::fail(edition.error());
  auto game_dir = installer::safe_join(layout.root(), runtime::Layout::ostrale_game);
  if (!game_dir) return support::fail(game_dir.error());
  if (auto created = support::create_directories(*game_dir); !created) return support::fail(created.error());
  // The counter is cleared before the first download, so it covers this run alone.
  installer::reset_downloaded_bytes();

  auto client = installer::client();
  if (!client) return support::fail(client.error());
  auto java_home = install_java(*client, *edition);
  if (!java_home) return support::fail(java_home.error());
  if (auto game = install_game(*client, *game_dir, true); !game) return support::fail(game.error());
  if (auto mods = installer::install_client_pack_inner(*edition, pack, std::nullopt, false); !mods) {
    return support::fail(mods.error());
  }

  installer::phase("Ostrale · verifying", 1);
  auto plan = installer::build_verified_plan(layout, *game_dir, *game_dir, *java_home, installer::PlanLine::ostrale);
  if (!plan) return plan;
  // The marker holds the pack's version and is written only once build_verified_plan has
  // succeeded. If writing it fails, the installation counts as failed although its files are in
  // place.
  if (auto marked = installer::write_metadata(layout.root(), runtime::Layout::ostrale_ready, pack.version); !marked) {
    return support::fail(marked.error());
  }
  installer::step();
  return plan;
}
}  // namespace installer::ostrale
