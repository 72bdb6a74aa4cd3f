#include "hub_session/commands.hpp"

#include "hub_session/hub_session.hpp"
#include "support/result.hpp"

namespace hub_session {
support::Result<support::OrderedJson> load_command() {
  auto token = TRY(load_hub_session(default_location()));
  if (!token) return support::OrderedJson(nullptr);
  return support::OrderedJson(*token);
}

support::Result<support::OrderedJson> save_command(const std::optional<std::string>& token) {
  TRY(save_hub_session(default_location(), token));
  return support::OrderedJson(nullptr);
}

support::Result<support::OrderedJson> forget_command(const std::string& token) {
  TRY(forget_hub_session(default_location(), token));
  return support::OrderedJson(nullptr);
}
}  // namespace hub_session
