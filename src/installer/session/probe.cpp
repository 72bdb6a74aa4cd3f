/*
 * Runs a Java command with its output in a log, polls it until it exits or the time limit passes,
 * and reports the exit state, the duration and the head of the log. java_probe first checks the
 * launch plan and its memory setting, then prepares the log path and command for supervise_probe.
 * Reaching the limit gives a normal result marked as timed out, not an error.
 */
#include "installer/session/probe.hpp"

#include <fcntl.h>
#include <signal.h>

#include <string_view>
#include <system_error>
#include <thread>

#include "installer/launch/launch_plan.hpp"
#include "installer/session/session.hpp"
#include "runtime/layout.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer {
namespace {
constexpr std::string_view probe_log_marker = "\n[Výpis zkrácen; celý výstup v logu]";
constexpr auto probe_poll_period = std::chrono::milliseconds(50);
}  // namespace

// 1024 and 1536 pass; 1300 fails the step and 8704 the upper bound.
bool launchable_ram(std::uint32_t ram_mb) { return ram_mb >= 1024 && ram_mb <= 8192 && ram_mb % 512 == 0; }

support::Status create_logs_folder(const runtime::Layout& layout) {
  auto logs = TRY(layout.logs_path());
  std::error_code error;
  std::filesystem::create_directories(logs, error);
  if (error) return support::fail(support::err::io(error));
  return {};
}

support::Result<support::ChildInvocation> managed_java_command(const runtime::Layout& layout, std::uint32_t ram_mb,
                                                                const std::vector<std::string>& options) {
  auto java = TRY(layout.managed_java_path());
  auto game = TRY(layout.game_path());
  support::ChildInvocation command;
  command.program = java;
  command.args = {"-Xms256m", "-Xmx" + std::to_string(ram_mb) + "m"};
  // Appended after the heap flags, so a repeated heap flag in the options would override the one
  // above.
  command.args.insert(command.args.end(), options.begin(), options.end());
  command.env = {"LANG=C"};
  command.cwd = game;
  return command;
}

support::Result<ProcessProbe> supervise_probe(support::ChildInvocation command,
                                              const std::filesystem::path& log_path, std::uint32_t ram_mb) {
  auto start = std::chrono::steady_clock::now();
  auto spawned = TRY(spawn_into_log(std::move(command), log_path));
  // Owns the process from here on, so an early error return below does not leave it running.
  ProbeChild child(std::move(spawned));

  bool timed_out = false;
  support::ExitStatus status;
  for (;;) {
    // Asked before the limit is tested, so a process that ended during the last sleep counts as
    // finished even if the limit has passed meanwhile.
    auto exited = TRY(child.try_wait());
    if (exited) {
      status = *exited;
      break;
    }
    if (std::chrono::steady_clock::now() - start >= session_timings().probe_limit) {
      timed_out = true;
      auto killed = child.kill(SIGKILL);
      // The process may have ended just before the signal. A second look then collects its status,
      // and the kill error is returned only if it is still running.
      if (!killed) {
        auto again = TRY(child.try_wait());
        if (!again) return std::unexpected(killed.error());
        status = *again;
        break;
      }
      auto waited = TRY(child.wait());
      status = waited;
      break;
    }
    std::this_thread::sleep_for(probe_poll_period);
  }

  auto output = TRY(read_log_head(log_path, probe_log_marker));
  ProcessProbe probe;
  probe.pid = static_cast<std::uint32_t>(child.pid());
  // Stays empty when the status carries no exit code.
  if (status.code) probe.exit_code = static_cast<std::int32_t>(*status.code);
  // A process that exits with 0 just as the limit strikes is still reported as unsuccessful.
  probe.success = !timed_out && status.success();
  probe.timed_out = timed_out;
  // Measured after the log is read, so the duration includes that reading.
  probe.duration_ms = elapsed_ms(start);
  probe.ram_mb = ram_mb;
  probe.log_path = support::lossy_utf8(log_path.native());
  probe.output = std::move(output);
  return probe;
}

support::Result<ProcessProbe> java_probe(const runtime::Layout& layout) {
  using runtime::Layout;
  auto plan = TRY(build_launch_plan(layout));
  std::uint32_t ram_mb = plan.check.ram_mb;
  if (!launchable_ram(ram_mb)) return support::fail("Pro test nastav 1024–8192 MiB RAM po 512 MiB");
  // Only the failure matters here: an unresolvable Java path ends the probe before the logs folder
  // is created.
  TRY(layout.managed_java_path());
  TRY(create_logs_folder(layout));
  auto name = TRY(support::temporary_name("jvm-probe-"));
  auto log_path = TRY(layout.join(std::string(Layout::logs) + "/" + name + ".log"));
  auto command = TRY(managed_java_command(layout, ram_mb, {"-XshowSettings:vm", "-version"}));
  return supervise_probe(std::move(command), log_path, ram_mb);
}
}  // namespace installer
