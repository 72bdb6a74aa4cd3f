/*
 * Runs the runtime commands and answers each with a status read after the action, so the caller
 * sees the result of its own change. A failed action returns its error and no status.
 */
#include "lib/runtime_commands.hpp"

#include "installer/busy.hpp"
#include "installer/install/install.hpp"
#include "installer/progress.hpp"
#include "lib/runtime_status.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"

namespace lib {
support::Result<support::OrderedJson> status_command(const runtime::Layout& layout) { return to_json(status(layout)); }

support::Result<support::OrderedJson> prepare_command(const runtime::Layout& layout) {
  if (auto prepared = runtime::prepare(layout); !prepared) return support::fail(prepared.error());
  return to_json(status(layout));
}

support::Result<support::OrderedJson> install_command(const runtime::Layout& layout) {
  auto busy = installer::BusyGuard::take("Instalace již probíhá");
  if (!busy) return support::fail(busy.error());
  // Reset only once the flag is held, so a refused second install leaves the count of the running
  // one alone.
  installer::reset_downloaded_bytes();
  if (auto installed = installer::install(layout); !installed) {
    // Replaces the last progress step, which would otherwise stay on display after the failure.
    installer::phase("Instalace přerušena", 0);
    return support::fail(installed.error());
  }
  return to_json(status(layout));
}

support::Result<support::OrderedJson> save_ram_command(const runtime::Layout& layout, std::uint32_t ram_mb) {
  if (auto saved = runtime::save_settings(layout, {.ram_mb = ram_mb}); !saved) return support::fail(saved.error());
  return to_json(status(layout));
}
}  // namespace lib
