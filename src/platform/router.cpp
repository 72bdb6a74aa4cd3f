#include "platform/router.hpp"

#include <utility>

namespace platform {
Router::Router(PermissionList permissions, std::string app_window, DataDirSource data_dir, AppCommandHandler app)
    : permissions_(std::move(permissions)), app_window_(std::move(app_window)), data_dir_(std::move(data_dir)),
      app_(std::move(app)) {}

void Router::route(const Caller& caller, std::string_view name, const support::Json& args, Responder reply) const {
  if (name.starts_with("plugin:")) {
    auto scopes = authorize(permissions_, name, caller);
    if (!scopes) {
      reply(support::fail(scopes.error()));
      return;
    }
    reply(run_plugin_command(name, args, *scopes, data_dir_));
    return;
  }
  if (!caller.local_page || caller.window != app_window_) {
    reply(support::fail(std::string(name) + " not allowed"));
    return;
  }
  auto answer = [reply](support::Result<std::string> result) {
    if (result) {
      reply(Payload{false, std::move(*result)});
    } else {
      reply(support::fail(std::move(result.error())));
    }
  };
  app_(name, args, std::move(answer));
}
}  // namespace platform
