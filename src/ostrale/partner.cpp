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

namespace installer::brivel {
namespace {
// Joins `name` below `base` and creates it with its missing parents.
support::Result<std::filesystem::path> folder(const std::filesystem::path& base, const std::string& name) {
  auto joined = installer::safe_join(base, name);
  if (!joined) return joined;
  if (auto created = support::create_directories(*joined); !created) return support::fail(created.error());
  return joined;
}
}  // namespace

installer::ModManifest partner_pack_of(ServerManifest manifest) {
  bool modded = manifest.kind == "modded";
  std::string loader = modded ? std::string(installer::ostrale_fabric_loader) : "";
  return {std::move(manifest.version), std::move(manifest.minecraft_version), std::move(loader), false,
          std::move(manifest.files)};
}

support::Result<PartnerInstance> install(const runtime::Layout& layout, ServerManifest manifest) {
  auto joined_address = address(manifest.host, manifest.port);
  if (!joined_address) return support::fail(joined_address.error());
  // The slug names a folder: it passes the slug rule here too, whoever built the manifest.
  if (!valid_slug(manifest.slug)) return support::fail("Invalid server selection");
  const std::string slug = manifest.slug;
  const bool modded = manifest.kind == "modded";
  const installer::ModManifest pack = partner_pack_of(std::move(manifest));
  if (auto allowed = partner_pack(pack); !allowed) return support::fail(allowed.error());

  const std::string instance_name = std::string(runtime::Layout::instances) + "/" + slug;
  auto instance = installer::safe_join(layout.root(), instance_name);
  if (!instance) return support::fail(instance.error());
  auto game_dir = folder(layout.root(), instance_name + "/" + std::string(runtime::Layout::game));
  if (!game_dir) return support::fail(game_dir.error());
  auto edition = installer::safe_join(layout.root(), runtime::Layout::ostrale);
  if (!edition) return support::fail(edition.error());
  auto files_base = folder(layout.root(), std::string(runtime::Layout::ostrale_game));
  if (!files_base) return support::fail(files_base.error());
  installer::reset_downloaded_bytes();

  auto client = installer::client();
  if (!client) return support::fail(client.error());
  auto java_home = installer::ostrale::install_java(*client, *edition);
  if (!java_home) return support::fail(java_home.error());
  if (auto game = installer::ostrale::install_game(*client, *files_base, modded); !game)
    return support::fail(game.error());
  if (auto mods = installer::install_client_pack_inner(*instance, pack, *edition, true); !mods)
    return support::fail(mods.error());
  if (auto options = installer::ostrale::prepare_quick_play_options(*game_dir); !options)
    return support::fail(options.error());
  auto plan = installer::build_verified_plan(layout, *game_dir, *files_base, *java_home,
                                             modded ? installer::PlanLine::ostrale : installer::PlanLine::vanilla);
  if (!plan) return support::fail(plan.error());
  return PartnerInstance{std::move(*plan), std::move(*joined_address)};
}
}  // namespace installer::brivel
