/*
 * Starts a test session: a small Java class is written into a fresh folder and run by the managed
 * Java, with its log beside it. The slot's lock is taken first and the busy flag second, and both
 * are held through the checks, the spawn and the start of the monitor. The busy guard is moved
 * along the calls, so an early return at any step before the session records the child gives the
 * flag back.
 */
#include "installer/session/session_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "installer/busy.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/probe_class.hpp"
#include "runtime/settings.hpp"
#include "support/err.hpp"
#include "support/files.hpp"

namespace installer {
namespace {
// A fresh folder "logs/session-{pid}-{nanos}" below the runtime root (it must not exist yet).
support::Result<std::filesystem::path> create_session_folder(const runtime::Layout& layout) {
  auto name = support::temporary_name("session-");
  if (!name) return std::unexpected(name.error());
  auto folder = safe_join(layout.root(), std::string(runtime::Layout::logs) + "/" + *name);
  if (!folder) return std::unexpected(folder.error());
  // An existing folder makes mkdir fail, so a session never shares its class file or log with an
  // earlier one.
  if (::mkdir(folder->c_str(), 0777) != 0) return support::fail(support::err::last_io());
  return *folder;
}

support::Status write_probe_class(const std::filesystem::path& folder) {
  // Java finds a class by its file name, so this name must match the class name passed after -cp
  // in start_test_session.
  auto file = support::open_file(folder / "KormedaSessionProbe.class", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!file) return std::unexpected(file.error());
  auto bytes = session_probe_class();
  return support::write_all(file->get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The start after the busy flag was taken, under the slot's lock; the guard clears the flag on every failure
// until Session::begin takes it over.
support::Result<SessionView> start_test_session(Session& session, const support::Result<runtime::Layout>& layout,
                                                bool fail, BusyGuard busy) {
  if (!layout) return std::unexpected(layout.error());
  if (installed_version(*layout) != test_release_id) return support::fail("Nejprve dokonči instalaci");
  std::uint32_t ram_mb = runtime::saved_ram(*layout);
  if (!launchable_ram(ram_mb)) return support::fail("Neplatná uložená RAM");
  // Only the check counts here: a managed Java path that safe_join refuses ends the start before
  // any folder is made. The joined path itself is not used.
  if (auto java = safe_join(layout->root(), runtime::Layout::managed_java); !java)
    return std::unexpected(java.error());
  if (auto logs = create_logs_folder(*layout); !logs) return std::unexpected(logs.error());
  auto folder = create_session_folder(*layout);
  if (!folder) return std::unexpected(folder.error());
  if (auto written = write_probe_class(*folder); !written) return std::unexpected(written.error());
  std::vector<std::string> options = {"-cp", folder->native(), "KormedaSessionProbe"};
  if (fail) options.emplace_back("fail");
  auto command = managed_java_command(*layout, ram_mb, options);
  if (!command) return std::unexpected(command.error());
  // The log goes into the folder just created, because spawn_into_log refuses a file that already
  // exists.
  if (auto begun = session.begin(std::move(*command), *folder / "session.log", ram_mb, std::move(busy)); !begun) {
    return std::unexpected(begun.error());
  }
  // On failure monitor_session has already tried to stop the child, so only the error is left to
  // pass on.
  if (auto monitored = monitor_session(session); !monitored) return std::unexpected(monitored.error());
  return session.snapshot();
}
}  // namespace

support::Result<SessionView> runtime_session_start(const support::Result<runtime::Layout>& layout, bool fail) {
  auto guard = session_lock();
  if (!guard) return std::unexpected(guard.error());
  Session& session = **guard;
  // A child that has exited may not have been noticed yet. Polling finishes it and frees its busy
  // flag; otherwise the two checks below would refuse a new start.
  session.poll();
  if (session.has_child()) return support::fail("Testovací relace již běží");
  auto busy = BusyGuard::take("Instalace, kontrola nebo relace již probíhá");
  if (!busy) return std::unexpected(busy.error());
  return start_test_session(session, layout, fail, std::move(*busy));
}
}  // namespace installer
