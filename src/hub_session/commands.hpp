#pragma once
#include <optional>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

// Bodies of the hub-token commands (the token rules are checked by the dispatcher before them).
namespace hub_session {
support::Result<support::OrderedJson> load_command();
support::Result<support::OrderedJson> save_command(const std::optional<std::string>& token);
support::Result<support::OrderedJson> forget_command(const std::string& token);
}  // namespace hub_session
