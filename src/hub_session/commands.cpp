#include "hub_session/commands.hpp"

#include "support/unavailable.hpp"

namespace hub_session {
support::Result<support::OrderedJson> load_command() { return support::not_available("load_hub_session"); }
support::Result<support::OrderedJson> save_command(const std::optional<std::string>&) {
  return support::not_available("save_hub_session");
}
support::Result<support::OrderedJson> forget_command(const std::string&) {
  return support::not_available("forget_hub_session");
}
}  // namespace hub_session
