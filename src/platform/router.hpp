#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/permissions.hpp"
#include "platform/plugins.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace platform {
// One-shot answer channel of a page call; may be called from any thread.
using Responder = std::function<void(PayloadResult)>;

// The program's own commands; answers every name (an unknown one with its not-found text) through `reply`,
// which takes compact JSON text or the message string.
using AppReply = std::function<void(support::Result<std::string>)>;
using AppCommandHandler = std::function<void(std::string_view name, const support::Json& args, AppReply reply)>;

// Sends each page call to the shell's commands (through the permission list) or to the program's command
// handler. The program's commands are answered only for the local page of the window `app_window`; every
// other caller is refused before the handler sees the call, and before its body (JSON arguments, or nothing
// for none) is parsed.
class Router {
 public:
  Router(PermissionList permissions, std::string app_window, DataDirSource data_dir, AppCommandHandler app);
  void route(const Caller& caller, std::string_view name, std::string_view body, Responder reply) const;

 private:
  PermissionList permissions_;
  std::string app_window_;
  DataDirSource data_dir_;
  AppCommandHandler app_;
};
}  // namespace platform
