#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace lib {
// A command's answer: compact JSON text on success, else the message string.
using Answer = support::Result<std::string>;
// One-shot answer channel; may be called from any thread.
using Reply = std::function<void(Answer)>;

// Handles the seventeen commands. Returns false for any other name; the caller then answers
// "Command {name} not found". Immediate commands reply before returning; task commands reply later.
bool dispatch(const platform::App& app, std::string_view name, const support::Json& args, Reply reply);

// How an argument decodes: optional ones are absent when missing or null.
enum class ArgumentType { text, optional_text, optional_boolean, boolean, u32 };

struct ArgumentInfo {
  std::string_view key;
  ArgumentType type;
};

// What a command answers on success: a record, a text or null, null, or nothing at all (the self-update
// restarts the application instead).
enum class CommandResult { runtime_status, session_view, process_probe, launch_check, progress, text_or_null, null,
                           never_answered };

struct CommandInfo {
  std::string_view name;
  bool immediate;
  std::span<const ArgumentInfo> arguments;  // in decoding order
  CommandResult result;
};

// The dispatcher's own table, in its matching order.
std::vector<CommandInfo> command_table();

// The not-found text for a name the dispatcher did not handle.
std::string not_found(std::string_view name);
}  // namespace lib
