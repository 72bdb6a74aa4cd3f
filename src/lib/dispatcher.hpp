#pragma once
#include <functional>
#include <string>
#include <string_view>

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

// The not-found text for a name the dispatcher did not handle.
std::string not_found(std::string_view name);
}  // namespace lib
