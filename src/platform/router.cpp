/*
 * Dispatches page calls by name prefix: "plugin:" names are checked against the permission list
 * and run here under the scopes it grants, and other names go to the program's handler. The steps
 * run in order, caller check, body parse, then command, and a step that fails sends its error as
 * the reply and stops.
 */
#include "platform/router.hpp"

#include <utility>

namespace platform {
namespace {
support::Result<support::Json> arguments_of(std::string_view body) {
  // Empty text is not valid JSON, so a call without arguments gets a null value here instead of a
  // parse error.
  if (body.empty()) return support::Json();
  return support::parse_json(body);
}
}  // namespace

Router::Router(PermissionList permissions, std::string app_window, DataDirSource data_dir, AppCommandHandler app)
    : permissions_(std::move(permissions)), app_window_(std::move(app_window)), data_dir_(std::move(data_dir)),
      app_(std::move(app)) {}

void Router::route(const Caller& caller, std::string_view name, std::string_view body, Responder reply) const {
  const bool shell_command = name.starts_with("plugin:");
  std::vector<const Scope*> scopes;
  if (shell_command) {
    auto granted = authorize(permissions_, name, caller);
    if (!granted) {
      reply(std::unexpected(granted.error()));
      return;
    }
    scopes = std::move(*granted);
  } else if (!caller.local_page || caller.window != app_window_) {
    reply(support::fail(std::string(name) + " not allowed"));
    return;
  }
  auto args = arguments_of(body);
  if (!args) {
    reply(std::unexpected(args.error()));
    return;
  }
  if (shell_command) {
    reply(run_plugin_command(name, *args, scopes, data_dir_));
    return;
  }
  // Holds its own copy of `reply`, so the handler may keep it and answer after route() has
  // returned.
  auto answer = [reply](support::Result<std::string> result) {
    if (result) {
      reply(Payload{false, std::move(*result)});
    } else {
      reply(support::fail(std::move(result.error())));
    }
  };
  app_(name, *args, std::move(answer));
}
}  // namespace platform
