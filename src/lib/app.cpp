/*
 * Takes the program from start-up to exit. run builds the application context on a separate thread
 * with a large stack, gives it with the shell hooks to the platform shell, and then runs the event
 * loop on the calling thread. Commands from the page arrive through the hooks and go on to the
 * dispatcher. Failures before the loop print one line and end the process at once.
 */
#include "lib/app.hpp"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "installer/commands.hpp"
#include "lib/dispatcher.hpp"
#include "platform/shell.hpp"
#include "support/err.hpp"
#include "support/process.hpp"

namespace lib {
namespace {
[[noreturn]] void fail_start(const std::string& line) {
  std::cerr << line << std::endl;
  std::_Exit(101);
}

// data points at the body parameter of run_on_thread, which stays alive because that function
// joins the thread before it returns. Nothing here catches exceptions, so body must handle its
// own.
void* thread_entry(void* data) {
  auto* body = static_cast<std::function<void()>*>(data);
  (*body)();
  return nullptr;
}

// Step 5 of start-up: the context, built on a thread of its own.
config::AppContext create_context(const platform::AssetStore& assets, const Startup& startup) {
  std::optional<config::AppContext> context;
  auto started = startup.run_thread(context_stack_size, [&] {
    try {
      // The caller is blocked in the join meanwhile, so the optional is read only after this write
      // has finished.
      context.emplace(startup.make_context(assets));
    } catch (const std::exception& e) {
      fail_start(std::string("the generated application context panicked during its creation: ") + e.what());
    } catch (...) {
      fail_start("the generated application context panicked during its creation");
    }
  });
  if (!started) fail_start("unable to create thread with 8MiB stack: " + started.error());
  // Catches a runner that reports success without having run the body.
  if (!context) fail_start("the generated application context panicked during its creation");
  return std::move(*context);
}

platform::ShellHooks shell_hooks() {
  return platform::ShellHooks{
      .commands =
          [](const platform::App& app, std::string_view name, const support::Json& args, platform::AppReply reply) {
            // A name the dispatcher does not know is answered here with its not-found text.
            if (!dispatch(app, name, args, reply)) reply(support::fail(not_found(name)));
          },
      .setup = [](const platform::App&) {},
      .exit = exit_hook,
  };
}
}  // namespace

support::Status run_on_thread(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return support::fail(support::err::io(error));
  // Releases the attributes on each return path below.
  std::unique_ptr<pthread_attr_t, void (*)(pthread_attr_t*)> guard(&attributes,
                                                                   [](pthread_attr_t* a) { pthread_attr_destroy(a); });
  // pthread calls return the error number instead of setting errno, hence the use of error itself.
  if (int error = pthread_attr_setstacksize(&attributes, stack_size); error != 0) {
    return support::fail(support::err::io(error));
  }
  pthread_t thread;
  if (int error = pthread_create(&thread, &attributes, thread_entry, &body); error != 0) {
    return support::fail(support::err::io(error));
  }
  // Linux allows 16 bytes including the terminator; this name takes 15.
  pthread_setname_np(thread, "brivel-context");
  pthread_join(thread, nullptr);
  return {};
}

Startup default_startup() { return Startup{.run_thread = run_on_thread, .make_context = config::generate_context}; }

void exit_hook(const platform::App&) { installer::shutdown_session(); }

void run(const platform::AssetStore& assets, Startup startup) {
  support::ignore_sigpipe();
  platform::ShellHooks hooks = shell_hooks();
  config::AppContext context = create_context(assets, startup);
  auto shell = platform::Shell::build(std::move(context), std::move(hooks));
  if (!shell) fail_start("error while building the application: " + shell.error());
  int status = (*shell)->run();
  // std::_Exit runs no destructors, so the shell is destroyed and the streams are flushed by hand
  // first.
  shell->reset();
  // Work still running on other threads is not waited for; it ends with the process.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
}  // namespace lib
