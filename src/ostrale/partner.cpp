/*
 * Turns a server manifest into an instance that can be launched. The manifest is checked first,
 * then the folders are made, then the shared Java runtime and game files are installed, and the
 * pack goes on top. The launch plan comes last because it is built from the folders and the Java
 * home that the earlier steps yield. A failing step returns at once through TRY, so each step can
 * rely on those before it.
 */
#include "ostrale/partner.hpp"

#include "installer/brivel/launch_answer.hpp"
#include "installer/brivel/pack_rules.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/metadata/game_line.hpp"
#include "installer/mods/mod_pack.hpp"
#include "installer/progress.hpp"
#include "ostrale/game.hpp"
#include "ostrale/java.hpp"
#include "ostrale/presets.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer::brivel {
namespace {
// Joins `name` below `base` and creates it with its missing parents.
support::Result<std::filesystem::path> folder(const std::filesystem::path& base, const std::string& name) {
  auto joined = TRY(installer::safe_join(base, name));
  TRY(support::create_directories(joined));
  return joined;
}
}  // namespace

installer::ModManifest partner_pack_of(ServerManifest manifest) {
  bool modded = manifest.kind == "modded";
  // A kind other than "modded" gets an empty loader, so an unknown kind is handled as vanilla.
  std::string loader = modded ? std::string(installer::ostrale_fabric_loader) : "";
  return {std::move(manifest.version), std::move(manifest.minecraft_version), std::move(loader), false,
          std::move(manifest.files)};
}

support::Result<PartnerInstance> install(const runtime::Layout& layout, ServerManifest manifest) {
  auto joined_address = TRY(address(manifest.host, manifest.port));
  // The slug names a folder: it passes the slug rule here too, whoever built the manifest.
  if (!valid_slug(manifest.slug)) return support::fail("Invalid server selection");
  // Slug and kind are copied out here because `manifest` is moved from when the pack is made.
  const std::string slug = manifest.slug;
  const bool modded = manifest.kind == "modded";
  const installer::ModManifest pack = partner_pack_of(std::move(manifest));
  TRY(partner_pack(pack));

  const std::string instance_name = std::string(runtime::Layout::instances) + "/" + slug;
  auto instance = TRY(layout.join(instance_name));
  // Creating the game folder also creates the instance folder above it, which the pack is
  // installed into.
  auto game_dir = TRY(folder(layout.root(), instance_name + "/" + std::string(runtime::Layout::game)));
  auto edition = TRY(layout.ostrale_path());
  auto files_base = TRY(folder(layout.root(), std::string(runtime::Layout::ostrale_game)));
  installer::reset_downloaded_bytes();

  auto client = TRY(installer::client());
  auto java_home = TRY(installer::ostrale::install_java(client, edition));
  TRY(installer::ostrale::install_game(client, files_base, modded));
  TRY(installer::install_client_pack_inner(instance, pack, edition, true));
  TRY(installer::ostrale::prepare_quick_play_options(game_dir));
  // The plan line follows the same `modded` flag that was given to install_game, so the two must
  // change together.
  auto plan = TRY(installer::build_verified_plan(layout, game_dir, files_base, java_home,
                                             modded ? installer::PlanLine::ostrale : installer::PlanLine::vanilla));
  return PartnerInstance{std::move(plan), std::move(joined_address)};
}
}  // namespace installer::brivel
