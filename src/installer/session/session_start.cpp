/*
 * Starts a test session: it checks the installation, lays out a fresh folder with the probe class,
 * and runs the managed Java on it with the log in the same folder. The slot stays locked from the
 * first check to the answered snapshot, so two starts cannot interleave. The busy flag travels by
 * value through the steps until the session owns it.
 */
#include "installer/session/session_start.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "installer/busy.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/probe_class.hpp"
#include "runtime/layout.hpp"
#include "runtime/settings.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
// A fresh folder "logs/session-{pid}-{nanos}" below the runtime root (it must not exist yet).
support::Result<std::filesystem::path> create_session_folder(const runtime::Layout& layout) {
  auto name = TRY(support::temporary_name("session-"));
  auto folder = TRY(layout.join(std::string(runtime::Layout::logs) + "/" + name));
  // mkdir fails on an existing folder, so two sessions cannot share a class file or a log.
  if (::mkdir(folder.c_str(), 0777) != 0) return support::fail(support::err::last_io());
  return folder;
}

support::Status write_probe_class(const std::filesystem::path& folder) {
  auto file = TRY(support::open_file(folder / "KormedaSessionProbe.class", O_WRONLY | O_CREAT | O_EXCL, 0600));
  auto bytes = session_probe_class();
  return support::write_all(file.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The start after the busy flag was taken, under the slot's lock; the guard clears the flag on every failure
// until Session::begin takes it over.
support::Result<SessionView> start_test_session(Session& session, const support::Result<runtime::Layout>& layout,
                                                bool fail, BusyGuard busy) {
  if (!layout) return std::unexpected(layout.error());
  if (installed_version(*layout) != test_release_id) return support::fail("Nejprve dokonči instalaci");
  std::uint32_t ram_mb = runtime::saved_ram(*layout);
  if (!launchable_ram(ram_mb)) return support::fail("Neplatná uložená RAM");
  // Only the check matters here, the path itself is not used: without a managed Java the start
  // fails before any folder is created.
  TRY(layout->managed_java_path());
  TRY(create_logs_folder(*layout));
  auto folder = TRY(create_session_folder(*layout));
  TRY(write_probe_class(folder));
  // The class is in the default package, so its bare name is enough once the folder that holds it
  // is the class path.
  std::vector<std::string> options = {"-cp", folder.native(), "KormedaSessionProbe"};
  if (fail) options.emplace_back("fail");
  auto command = TRY(managed_java_command(*layout, ram_mb, options));
  TRY(session.begin(std::move(command), folder / "session.log", ram_mb, std::move(busy)));
  // If this fails, the session has already been stopped and the child is not left running without
  // a monitor.
  TRY(monitor_session(session));
  return session.snapshot();
}
}  // namespace

support::Result<SessionView> runtime_session_start(const support::Result<runtime::Layout>& layout, bool fail) {
  auto guard = TRY(session_lock());
  Session& session = *guard;
  // An ended session keeps its child and the busy flag until someone looks. Polling first frees
  // both, so the check and the take below do not refuse over a finished run.
  session.poll();
  if (session.has_child()) return support::fail("Testovací relace již běží");
  auto busy = TRY(BusyGuard::take("Instalace, kontrola nebo relace již probíhá"));
  return start_test_session(session, layout, fail, std::move(busy));
}
}  // namespace installer
