/*
 * Turns a pack version lookup into a JSON answer: a string when a version is installed, null when
 * none is, and the lookup's own error when it fails.
 */
#include "installer/commands.hpp"
#include "installer/mods/mod_pack.hpp"
#include "support/result.hpp"

namespace installer {
CommandResult selected_version_command(const support::Result<runtime::Layout>& layout, const std::string& slug) {
  auto version = TRY(runtime_selected_version(layout, slug));
  if (!version) return support::OrderedJson(nullptr);
  return support::OrderedJson(*version);
}
}  // namespace installer
