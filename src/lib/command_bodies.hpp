#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace lib {
using BodyResult = support::Result<support::OrderedJson>;
using Path = std::filesystem::path;
// The runtime root as the dispatcher resolved it, or the resolution's failure, for bodies that answer it later.
using ResolvedLayout = support::Result<runtime::Layout>;

// The bodies the dispatcher calls, one entry per command; they start as the real bodies of the modules.
// Only test code replaces entries.
struct CommandBodies {
  std::function<BodyResult(const runtime::Layout&, const std::string&, bool, bool, const std::optional<std::string>&)>
      play;
  std::function<BodyResult(const runtime::Layout&)> status;
  std::function<BodyResult(const runtime::Layout&)> prepare;
  std::function<BodyResult(const runtime::Layout&)> install;
  std::function<BodyResult(const runtime::Layout&, std::uint32_t)> save_ram;
  std::function<BodyResult(const platform::App&)> check_hub_update;
  std::function<BodyResult()> load_hub_session;
  std::function<BodyResult(const std::optional<std::string>&)> save_hub_session;
  std::function<BodyResult(const runtime::Layout&)> java_probe;
  std::function<BodyResult(const platform::App&, const Path&, const std::string&)> install_hub_update;
  std::function<BodyResult(const std::string&)> forget_hub_session;
  std::function<BodyResult(const runtime::Layout&)> launch_check;
  std::function<BodyResult()> session_stop;
  std::function<BodyResult(const ResolvedLayout&, bool)> session_start;
  std::function<BodyResult()> session_status;
  std::function<support::OrderedJson()> install_progress;
  std::function<BodyResult(const ResolvedLayout&, const std::string&)> selected_version;
};

// The real bodies.
CommandBodies default_bodies();
// The table the dispatcher uses.
CommandBodies& command_bodies();
}  // namespace lib
