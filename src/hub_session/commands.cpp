/*
 * Adapts the token functions to JSON answers: each body works on default_location(), passes an
 * error text on unchanged and answers null when there is no value to give.
 */
#include "hub_session/commands.hpp"

#include "hub_session/hub_session.hpp"

namespace hub_session {
support::Result<support::OrderedJson> load_command() {
  auto token = load_hub_session(default_location());
  if (!token) return std::unexpected(token.error());
  // Having no token is not an error: the caller gets null here and a JSON string otherwise.
  if (!*token) return support::OrderedJson(nullptr);
  return support::OrderedJson(**token);
}

support::Result<support::OrderedJson> save_command(const std::optional<std::string>& token) {
  auto saved = save_hub_session(default_location(), token);
  if (!saved) return std::unexpected(saved.error());
  return support::OrderedJson(nullptr);
}

support::Result<support::OrderedJson> forget_command(const std::string& token) {
  auto forgotten = forget_hub_session(default_location(), token);
  if (!forgotten) return std::unexpected(forgotten.error());
  return support::OrderedJson(nullptr);
}
}  // namespace hub_session
