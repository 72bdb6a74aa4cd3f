#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "runtime/layout.hpp"
#include "support/process.hpp"
#include "support/record.hpp"
#include "support/result.hpp"

namespace installer {
// The answer of the Java probe.
struct ProcessProbe {
  std::uint32_t pid = 0;
  std::optional<std::int32_t> exit_code;
  bool success = false;
  bool timed_out = false;
  std::uint64_t duration_ms = 0;
  std::uint32_t ram_mb = 0;
  std::string log_path;
  std::string output;
};

// The eight keys in their fixed order.
constexpr auto record_fields(std::type_identity<ProcessProbe>) {
  using P = ProcessProbe;
  return std::tuple{support::Field{"pid", &P::pid},
                    support::Field{"exitCode", &P::exit_code},
                    support::Field{"success", &P::success},
                    support::Field{"timedOut", &P::timed_out},
                    support::Field{"durationMs", &P::duration_ms},
                    support::Field{"ramMb", &P::ram_mb},
                    support::Field{"logPath", &P::log_path},
                    support::Field{"output", &P::output}};
}
using support::to_json;

// The memory that launches, probes and test sessions accept: 1024 to 8192 MiB in steps of 512.
bool launchable_ram(std::uint32_t ram_mb);
// Creates "logs" below the runtime root (with any missing parent).
support::Status create_logs_folder(const runtime::Layout& layout);
// The managed Java with "-Xms256m", "-Xmx{ram}m" and `options`, run in "game" with only LANG=C set.
support::Result<support::ChildInvocation> managed_java_command(const runtime::Layout& layout, std::uint32_t ram_mb,
                                                                const std::vector<std::string>& options);

// Runs `command` with its output in a new log at `log_path`, killing it at the probe limit (30 s).
support::Result<ProcessProbe> supervise_probe(support::ChildInvocation command,
                                              const std::filesystem::path& log_path, std::uint32_t ram_mb);
// Runs the managed Java of the verified test release with "-XshowSettings:vm" and "-version". The caller
// holds the busy flag.
support::Result<ProcessProbe> java_probe(const runtime::Layout& layout);
}  // namespace installer
