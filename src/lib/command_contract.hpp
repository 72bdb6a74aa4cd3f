#pragma once
#include "support/json.hpp"

namespace lib {
// What the page relies on of the commands, taken from the dispatcher's table and the field lists that the records'
// JSON is written from:
// {"commands": [{"name", "immediate", "arguments": [{"key", "type", "optional"}], "answer"}],
//  "records": {name: [{"key", "type", "nullable"[, "fields"]}]}}. An answer names a record or is one of
// "string or null", "null" and "none" (never answered).
support::OrderedJson command_contract();
}  // namespace lib
