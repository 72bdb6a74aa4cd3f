/*
 * Builds a JSON description of the commands and of the records they answer with. The commands come
 * straight from the dispatcher's table. The records are not described by hand: sample values go
 * through the records' own writers, and describe infers keys, types and nullability from the
 * resulting JSON, so a changed writer changes the contract too.
 */
#include "lib/command_contract.hpp"

#include <string>
#include <vector>

#include "installer/progress.hpp"
#include "installer/session/launch_check.hpp"
#include "installer/session/probe.hpp"
#include "installer/session/session.hpp"
#include "lib/dispatcher.hpp"
#include "lib/runtime_status.hpp"

namespace lib {
namespace {
using support::OrderedJson;

// describe filters nulls out before calling this; a null would otherwise fall through to "object".
std::string value_type(const OrderedJson& value) {
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  return "object";
}

// Describes a record's keys from its serialised samples: a key's type comes from the samples that give it a
// value, and it is nullable when any sample leaves it null.
support::Result<OrderedJson> describe(const std::vector<OrderedJson>& samples, const std::string& where) {
  OrderedJson fields = OrderedJson::array();
  // The first sample sets the keys and their order. samples must not be empty, because front() on
  // an empty vector is undefined; the nested call below keeps to this through the values.empty()
  // check.
  for (const auto& [key, first] : samples.front().items()) {
    std::vector<OrderedJson> values;
    bool nullable = false;
    for (const OrderedJson& sample : samples) {
      if (!sample.contains(key)) return support::fail(where + " samples differ in key " + key);
      const OrderedJson& value = sample.at(key);
      // For example, samples {"a": null} and {"a": 1} give a the type number with nullable true.
      if (value.is_null()) nullable = true;
      else values.push_back(value);
    }
    if (values.empty()) return support::fail(where + "." + key + " has a value in no sample");
    OrderedJson field{{"key", key}, {"type", value_type(values.front())}, {"nullable", nullable}};
    if (values.front().is_object()) {
      // Only the non-null objects go down a level, so a null parent does not make its nested keys
      // nullable. The dotted name shows the full path in error texts.
      auto nested = describe(values, where + "." + key);
      if (!nested) return nested;
      field["fields"] = std::move(*nested);
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// Each record with every optional value absent, then present.
std::vector<OrderedJson> runtime_status_samples() {
  RuntimeStatus bare;
  RuntimeStatus full;
  full.java = JavaInfo{"/java", "21", "managed"};
  full.free_bytes = 1;
  full.installed_version = "1.0.0";
  RuntimeStatus bare_java = full;
  // A java that is set but default-built gives the nested description a second object to compare
  // with the filled one.
  bare_java.java = JavaInfo{};
  return {to_json(bare), to_json(full), to_json(bare_java)};
}

// Only the kind of each value matters to describe: 4096 becomes number and "/log" becomes string.
std::vector<OrderedJson> session_view_samples() {
  installer::SessionView full;
  full.pid = 1;
  full.started_at_ms = 1;
  full.ended_at_ms = 2;
  full.exit_code = 0;
  full.ram_mb = 4096;
  full.log_path = "/log";
  full.error = "failed";
  return {to_json(installer::SessionView{}), to_json(full)};
}

std::vector<OrderedJson> process_probe_samples() {
  installer::ProcessProbe full;
  full.exit_code = 0;
  return {to_json(installer::ProcessProbe{}), to_json(full)};
}

// Just one field is set beyond the defaults, so every other key must already have a value in a
// default Progress, or describe fails.
std::vector<OrderedJson> progress_samples() {
  installer::Progress full;
  full.remaining_bytes = 1;
  return {installer::progress_json(installer::Progress{}), installer::progress_json(full)};
}

// The record names must match the keys used for the samples in command_contract, since an answer
// refers to its record by that name.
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
  return "";
}

// Splits the single enum into a base type and an optional flag: optional_boolean gives "boolean"
// with optional true, u32 gives "u32" with optional false, and both text kinds keep the default
// "string".
OrderedJson argument(const ArgumentInfo& info) {
  bool optional = info.type == ArgumentType::optional_text || info.type == ArgumentType::optional_boolean;
  const char* type = "string";
  if (info.type == ArgumentType::boolean || info.type == ArgumentType::optional_boolean) type = "boolean";
  if (info.type == ArgumentType::u32) type = "u32";
  return {{"key", info.key}, {"type", type}, {"optional", optional}};
}
}  // namespace

support::Result<OrderedJson> command_contract() {
  OrderedJson commands = OrderedJson::array();
  for (const CommandInfo& info : command_table()) {
    OrderedJson arguments = OrderedJson::array();
    for (const ArgumentInfo& arg : info.arguments) arguments.push_back(argument(arg));
    commands.push_back({{"name", info.name}, {"immediate", info.immediate}, {"arguments", std::move(arguments)},
                        {"answer", result_name(info.result)}});
  }
  OrderedJson records = OrderedJson::object();
  // LaunchCheck has a single sample, so none of its keys can come out nullable; a null in it makes
  // the whole contract fail.
  const std::pair<const char*, std::vector<OrderedJson>> samples[] = {
      {"RuntimeStatus", runtime_status_samples()},
      {"SessionView", session_view_samples()},
      {"ProcessProbe", process_probe_samples()},
      {"LaunchCheck", {to_json(installer::LaunchCheck{})}},
      {"Progress", progress_samples()},
  };
  for (const auto& [name, record_samples] : samples) {
    auto fields = describe(record_samples, name);
    if (!fields) return support::fail(fields.error());
    records[name] = std::move(*fields);
  }
  return OrderedJson{{"commands", std::move(commands)}, {"records", std::move(records)}};
}
}  // namespace lib
