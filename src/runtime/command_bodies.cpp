/*
 * Carries out the runtime commands: each does its work first and then reads the status afresh, so
 * the answer shows the folder as the command left it. A failed step ends the command with its
 * message and no status. Saving the memory size writes a temporary file in the root and renames it
 * over the settings.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>

#include "installer/busy.hpp"
#include "installer/install.hpp"
#include "installer/progress.hpp"
#include "runtime/commands.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"
#include "runtime/status.hpp"
#include "support/err.hpp"
#include "support/files.hpp"

namespace runtime {
namespace fs = std::filesystem;

namespace {
// A number no two threads of this process share, as in "ThreadId(7)".
std::uint64_t thread_number() {
  static std::atomic<std::uint64_t> next{1};
  // Initialised once per thread, so a thread takes one number from the shared counter and keeps
  // it.
  thread_local std::uint64_t mine = next.fetch_add(1);
  return mine;
}

support::Status write_settings(const fs::path& root, std::uint32_t ram_mb) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return support::fail(support::err::io(ec));
  const std::string text = "{\n  \"ramMb\": " + std::to_string(ram_mb) + "\n}";
  // Process and thread number together keep two simultaneous writers off the same temporary file.
  const fs::path temporary =
      root / ("settings-" + std::to_string(getpid()) + "-ThreadId(" + std::to_string(thread_number()) + ").tmp");
  {
    // The inner block ends the file handle's life before the rename below.
    auto file = support::open_file(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file) return support::fail(file.error());
    if (auto written = support::write_all(file->get(), text); !written) return written;
  }
  // Both names lie in one folder, so the rename swaps the file in one step and a reader finds
  // either the old or the new text.
  if (std::rename(temporary.c_str(), (root / "settings.json").c_str()) != 0) {
    // The message is taken before unlink, which could overwrite errno.
    std::string message = support::err::last_io();
    ::unlink(temporary.c_str());
    return support::fail(message);
  }
  return {};
}
}  // namespace

support::Result<support::OrderedJson> status_command(const fs::path& root) { return to_json(runtime::status(root)); }

support::Result<support::OrderedJson> prepare_command(const fs::path& root) {
  if (auto prepared = prepare(root); !prepared) return support::fail(prepared.error());
  return to_json(runtime::status(root));
}

support::Result<support::OrderedJson> install_command(const fs::path& root) {
  // Held until the function returns, so it covers the final status reading too; a second install
  // meanwhile fails here, before it can reset the byte counter of the running one.
  auto busy = installer::BusyGuard::take("Instalace již probíhá");
  if (!busy) return support::fail(busy.error());
  installer::reset_downloaded_bytes();
  if (auto installed = installer::install(root); !installed) {
    installer::phase("Instalace přerušena", 0);
    return support::fail(installed.error());
  }
  return to_json(runtime::status(root));
}

support::Result<support::OrderedJson> save_ram_command(const fs::path& root, std::uint32_t ram_mb) {
  if (auto written = write_settings(root, ram_mb); !written) return support::fail(written.error());
  return to_json(runtime::status(root));
}
}  // namespace runtime
