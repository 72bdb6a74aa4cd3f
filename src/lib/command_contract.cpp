/*
 * Builds a JSON description of the commands and of the records they answer. Commands come from the
 * dispatcher's table, and record fields from the compile-time field lists, so the description
 * follows the code without a second list of keys. Only the record names are written by hand, once
 * in result_name and once in command_contract, and the two must agree.
 */
#include "lib/command_contract.hpp"

#include <string>
#include <type_traits>

#include "installer/progress.hpp"
#include "installer/session/launch_check.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/session.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime_status.hpp"
#include "support/record.hpp"

namespace lib {
namespace {
using support::OrderedJson;

// The JSON type of a field's present value.
template <typename Value>
constexpr const char* json_type() {
  if constexpr (std::is_same_v<Value, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<Value, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<Value>) {
    return "number";
  } else {
    // A field of another type stops the build instead of getting a wrong description.
    static_assert(support::Record<Value>, "a record field is a string, a boolean, a number or a record");
    return "object";
  }
}

// Declared ahead because describe_field and describe call each other for nested records.
template <support::Record T>
OrderedJson describe();

template <typename Value>
OrderedJson describe_field(const char* key) {
  using Present = support::present_value_t<Value>;
  // The optional wrapper shows only in "nullable". SessionView's pid, an optional 32-bit number,
  // gives the key "pid", the type "number" and nullable true; its revision differs in nullable
  // being false.
  OrderedJson field{{"key", key}, {"type", json_type<Present>()}, {"nullable", support::is_optional<Value>}};
  if constexpr (support::Record<Present>) field["fields"] = describe<Present>();
  return field;
}

// A record's keys in their order: [{"key", "type", "nullable"[, "fields"]}].
template <support::Record T>
OrderedJson describe() {
  OrderedJson fields = OrderedJson::array();
  // Works on the field types alone, so no record has to be constructed.
  support::for_each_field_type<T>([&]<typename Value>(const char* key, std::type_identity<Value>) {
    fields.push_back(describe_field<Value>(key));
  });
  return fields;
}

// A name that stands for a record must equal its key in command_contract's "records" object, or a
// reader cannot find the fields.
const char* result_name(CommandResult result) {
  switch (result) {
    case CommandResult::runtime_status: return "RuntimeStatus";
    case CommandResult::session_view: return "SessionView";
    case CommandResult::process_probe: return "ProcessProbe";
    case CommandResult::launch_check: return "LaunchCheck";
    case CommandResult::progress: return "Progress";
    case CommandResult::text_or_null: return "string or null";
    case CommandResult::null: return "null";
    case CommandResult::never_answered: return "none";
  }
  // Reached only by a value outside the enumeration, as each listed case returns.
  return "";
}

OrderedJson argument(const ArgumentInfo& info) {
  // Type and optionality are reported apart: optional_boolean becomes "boolean" with optional
  // true. Text is the fallback type, so a new kind of argument needs its own line below.
  bool optional = info.type == ArgumentType::optional_text || info.type == ArgumentType::optional_boolean;
  const char* type = "string";
  if (info.type == ArgumentType::boolean || info.type == ArgumentType::optional_boolean) type = "boolean";
  if (info.type == ArgumentType::u32) type = "u32";
  return {{"key", info.key}, {"type", type}, {"optional", optional}};
}
}  // namespace

OrderedJson command_contract() {
  OrderedJson commands = OrderedJson::array();
  for (const CommandInfo& info : command_table()) {
    OrderedJson arguments = OrderedJson::array();
    for (const ArgumentInfo& arg : info.arguments) arguments.push_back(argument(arg));
    commands.push_back({{"name", info.name}, {"immediate", info.immediate}, {"arguments", std::move(arguments)},
                        {"answer", result_name(info.result)}});
  }
  OrderedJson records = OrderedJson::object();
  records["RuntimeStatus"] = describe<RuntimeStatus>();
  records["SessionView"] = describe<installer::SessionView>();
  records["ProcessProbe"] = describe<installer::ProcessProbe>();
  records["LaunchCheck"] = describe<installer::LaunchCheck>();
  records["Progress"] = describe<installer::Progress>();
  return OrderedJson{{"commands", std::move(commands)}, {"records", std::move(records)}};
}
}  // namespace lib
