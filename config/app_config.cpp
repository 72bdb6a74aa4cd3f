/*
 * Turns the constants of build_settings and a few literals into the values that start-up hands on.
 * generate_context gathers them with the page permissions and stores the address of the caller's
 * asset store, so that store has to outlive the context. Each call builds fresh strings and
 * vectors, and no state is kept between calls.
 */
#include "config/app_config.hpp"

#include "brivel/build_settings.hpp"

namespace config {
// hub_update::settings() also calls this for its updater part, so a changed endpoint or key here
// changes where updates are looked for and which signatures count.
AppConfig app_config() {
  return AppConfig{
      .product_name = std::string(build_settings::product_name),
      .version = std::string(build_settings::version),
      .identifier = std::string(build_settings::identifier),
      .windows = {WindowConfig{.label = "main",
                               .page = "index.html",
                               .title = "Brivel Hub",
                               .width = 1280,
                               .height = 900,
                               .min_width = 780,
                               .min_height = 650}},
      .updater = UpdaterSettings{.endpoints = {std::string(build_settings::update_endpoint)},
                                 .pubkey = std::string(build_settings::update_pubkey),
                                 .require_signed_version = true},
  };
}

PackageInfo package_info() {
  return PackageInfo{.name = std::string(build_settings::product_name),
                     .version = std::string(build_settings::version),
                     .authors = "you",
                     .description = "Brivel Hub by Fennmoor",
                     .native_package = "app"};
}

AppContext generate_context(const platform::AssetStore& assets) {
  return AppContext{.config = app_config(), .package = package_info(), .permissions = page_permissions(),
                    .assets = &assets};
}
}  // namespace config
