#include "hub_update/commands.hpp"

#include "support/unavailable.hpp"

namespace hub_update {
support::Result<support::OrderedJson> check_command(const platform::App&) {
  return support::not_available("check_hub_update");
}
support::Result<support::OrderedJson> install_command(const platform::App&, const std::filesystem::path&,
                                                      const std::string&) {
  return support::not_available("install_hub_update");
}
}  // namespace hub_update
