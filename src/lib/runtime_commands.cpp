/*
 * Runs the runtime commands, each of which ends by taking a new status snapshot, so the answer
 * shows the state after its work.
 */
#include "lib/runtime_commands.hpp"

#include "installer/busy.hpp"
#include "installer/install/install.hpp"
#include "installer/progress.hpp"
#include "lib/runtime_status.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"
#include "support/result.hpp"

namespace lib {
support::Result<support::OrderedJson> status_command(const runtime::Layout& layout) { return to_json(status(layout)); }

support::Result<support::OrderedJson> prepare_command(const runtime::Layout& layout) {
  TRY(runtime::prepare(layout));
  return to_json(status(layout));
}

support::Result<support::OrderedJson> install_command(const runtime::Layout& layout) {
  TRY(installer::BusyGuard::take("Instalace již probíhá"));
  installer::reset_downloaded_bytes();
  // On failure the phase is set to the interrupted text at 0 before the error is passed on
  // unchanged, so progress does not stay at the last step reached.
  if (auto installed = installer::install(layout); !installed) {
    installer::phase("Instalace přerušena", 0);
    return std::unexpected(installed.error());
  }
  return to_json(status(layout));
}

support::Result<support::OrderedJson> save_ram_command(const runtime::Layout& layout, std::uint32_t ram_mb) {
  // Saved before the snapshot, since status reads the RAM value back through saved_ram.
  TRY(runtime::save_settings(layout, {.ram_mb = ram_mb}));
  return to_json(status(layout));
}
}  // namespace lib
