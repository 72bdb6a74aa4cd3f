#include "runtime/commands.hpp"

#include "support/unavailable.hpp"

namespace runtime {
support::Result<support::OrderedJson> status_command(const std::filesystem::path&) {
  return support::not_available("runtime_status");
}
support::Result<support::OrderedJson> prepare_command(const std::filesystem::path&) {
  return support::not_available("runtime_prepare");
}
support::Result<support::OrderedJson> install_command(const std::filesystem::path&) {
  return support::not_available("runtime_install");
}
support::Result<support::OrderedJson> save_ram_command(const std::filesystem::path&, std::uint32_t) {
  return support::not_available("runtime_save_ram");
}
}  // namespace runtime
