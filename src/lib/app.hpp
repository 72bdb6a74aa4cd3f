#pragma once
#include <cstddef>
#include <functional>

#include "config/app_config.hpp"
#include "platform/app.hpp"
#include "platform/assets.hpp"
#include "support/result.hpp"

namespace lib {
// The stack size of the context thread.
inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Starts a thread with the given stack size running `body` and waits for it; fails with the system error
// when the thread cannot be started.
using ThreadRunner = std::function<support::Status(std::size_t stack_size, std::function<void()> body)>;

// What start-up can be given in place of the real pieces (tests only).
struct Startup {
  ThreadRunner run_thread;
  std::function<config::AppContext(const platform::AssetStore&)> make_context;
};

// The real pieces: a pthread with the stack size set through its attributes, and config::generate_context.
Startup default_startup();
support::Status run_on_thread(std::size_t stack_size, std::function<void()> body);

// The program: builds the context on its own thread, builds the application and runs the event loop. Never
// returns: the process ends with the loop, with code 101 when start-up fails before the loop runs.
[[noreturn]] void run(const platform::AssetStore& assets, Startup startup = default_startup());

// The exit hook: stops a running game or test session.
void exit_hook(const platform::App& app);
}  // namespace lib
