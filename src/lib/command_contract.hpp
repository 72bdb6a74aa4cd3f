#pragma once
#include "support/json.hpp"
#include "support/result.hpp"

namespace lib {
// What the page relies on of the commands, taken from the dispatcher's table and the records' own writers:
// {"commands": [{"name", "immediate", "arguments": [{"key", "type", "optional"}], "answer"}],
//  "records": {name: [{"key", "type", "nullable"[, "fields"]}]}}. An answer names a record or is one of
// "string or null", "null" and "none" (never answered). Fails when a record sample leaves a key without a value.
support::Result<support::OrderedJson> command_contract();
}  // namespace lib
