/*
 * Maps a command name and its JSON arguments to a handler and delivers the answer through a reply
 * callback. Immediate commands run and answer inside dispatch itself. The others run as a task,
 * which decodes and checks the arguments and then either hands the body to a blocking thread or
 * runs it in place. Handlers take their bodies from command_bodies(), and the same constant table
 * serves both the lookup and command_table().
 */
#include "lib/dispatcher.hpp"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "hub_session/hub_session.hpp"
#include "lib/command_bodies.hpp"
#include "lib/tasks.hpp"
#include "runtime/dir.hpp"
#include "runtime/settings.hpp"
#include "support/result.hpp"

namespace lib {
namespace {
using support::Json;

// One argument of a command: its key and, through T, its decoded type.
template <typename T>
struct Arg {
  std::string_view key;
};

// Ties the listed type to the decoded one, so the table cannot promise something other than what a
// handler reads.
template <typename T>
constexpr ArgumentType type_of() {
  if constexpr (std::is_same_v<T, std::string>) return ArgumentType::text;
  else if constexpr (std::is_same_v<T, bool>) return ArgumentType::boolean;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return ArgumentType::u32;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return ArgumentType::optional_text;
  else {
    static_assert(std::is_same_v<T, std::optional<bool>>);
    return ArgumentType::optional_boolean;
  }
}

template <typename... T>
constexpr std::array<ArgumentInfo, sizeof...(T)> arguments(Arg<T>... args) {
  // The result sits in an array whose size follows from the number of keys: save_ram_arguments
  // holds one entry, "ramMb" as u32.
  return {ArgumentInfo{args.key, type_of<T>()}...};
}

// The argument keys, each written once: the table lists them and the handlers decode them.
namespace arg {
constexpr Arg<std::string> session{"session"};
constexpr Arg<std::optional<bool>> installed_profile{"installedProfile"};
constexpr Arg<std::optional<bool>> managed_ostrale{"managedOstrale"};
constexpr Arg<std::optional<std::string>> server_slug{"serverSlug"};
constexpr Arg<std::uint32_t> ram_mb{"ramMb"};
// Shares its key with the required token below, but may be absent or null. Saving accepts that,
// forgetting does not.
constexpr Arg<std::optional<std::string>> new_token{"token"};
constexpr Arg<std::string> token{"token"};
constexpr Arg<std::string> expected_version{"expectedVersion"};
constexpr Arg<bool> fail{"fail"};
constexpr Arg<std::string> slug{"slug"};
}  // namespace arg

// These arrays must stay at namespace scope: the table keeps only spans over them, and
// command_table() passes those spans on.
constexpr auto play_arguments = arguments(arg::session, arg::installed_profile, arg::managed_ostrale, arg::server_slug);
constexpr auto save_ram_arguments = arguments(arg::ram_mb);
constexpr auto save_hub_session_arguments = arguments(arg::new_token);
constexpr auto install_hub_update_arguments = arguments(arg::expected_version);
constexpr auto forget_hub_session_arguments = arguments(arg::token);
constexpr auto session_start_arguments = arguments(arg::fail);
constexpr auto selected_version_arguments = arguments(arg::slug);

// Typed lookups in the arguments object, with the invalid-arguments texts.
class Arguments {
 public:
  // Keeps a reference and a view, so the object must not outlive the handler call that made it.
  Arguments(const Json& args, std::string_view command) : args_(args), command_(command) {}

  // The type carried by the key picks the reader and whether the key may be missing, so a handler
  // cannot decode a key differently from the way it is listed.
  template <typename T>
  support::Result<T> get(Arg<T> arg) const {
    if constexpr (std::is_same_v<T, std::string>) return required(arg.key, support::json_string);
    else if constexpr (std::is_same_v<T, bool>) return required(arg.key, support::json_bool);
    else if constexpr (std::is_same_v<T, std::uint32_t>) return required(arg.key, support::json_u32);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return optional(arg.key, support::json_string);
    else return optional(arg.key, support::json_bool);
  }

 private:
  // Missing when the key is absent or the arguments are not an object.
  const Json* find(std::string_view key) const {
    // Arguments that are not an object count as having no keys: required ones fail as missing and
    // optional ones are empty.
    if (!args_.is_object()) return nullptr;
    auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
  }
  std::unexpected<std::string> invalid(std::string_view key, const std::string& reason) const {
    // For a missing RAM value this reads "invalid args `ramMb` for command `runtime_save_ram`:
    // command runtime_save_ram missing required key ramMb".
    return support::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                         "`: " + reason);
  }
  template <typename Read>
  auto required(std::string_view key, Read read) const -> decltype(read(std::declval<const Json&>())) {
    const Json* value = find(key);
    // Null counts as present here and goes to the reader, unlike in optional, which treats it as
    // absent.
    if (!value) {
      return invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    }
    auto typed = read(*value);
    if (!typed) return invalid(key, typed.error());
    return typed;
  }
  template <typename Read>
  auto optional(std::string_view key, Read read) const
      -> support::Result<std::optional<typename decltype(read(std::declval<const Json&>()))::value_type>> {
    using T = typename decltype(read(std::declval<const Json&>()))::value_type;
    const Json* value = find(key);
    // Absent and null both mean no value. A present value of the wrong type is still a failure and
    // is not quietly dropped.
    if (!value || value->is_null()) return std::optional<T>();
    auto typed = read(*value);
    if (!typed) return invalid(key, typed.error());
    return std::optional<T>(std::move(*typed));
  }

  const Json& args_;
  std::string_view command_;
};

constexpr const char* invalid_hub_session = "Invalid Hub session.";
constexpr const char* credential_store_unavailable = "The system credential store is unavailable.";


Answer serialise(const BodyResult& result) {
  if (!result) return std::unexpected(result.error());
  return support::compact(*result);
}

// Answers the failure and tells the caller to stop, or lets it go on.
template <typename T>
bool ok(const support::Result<T>& value, const Reply& reply) {
  // Handlers return at once when this is false, since the failure has then been answered already.
  if (!value) reply(std::unexpected(value.error()));
  return value.has_value();
}

// Hands a body to a blocking thread, which answers when it ends.
void run_blocking(const Reply& reply, std::function<BodyResult()> body, bool credential_store = false) {
  // The body is moved into the closure because it runs after the handler has returned; what it
  // captures must therefore be owned, not referenced.
  tasks().spawn_blocking([body = std::move(body)] { return serialise(body()); },
                         [reply, credential_store](BlockingOutcome outcome) {
                           // A failed outcome means the blocking run itself broke off. A failure
                           // that the body returned is inside a successful outcome and keeps its
                           // own text. For credential store commands the broken run is reported
                           // with a fixed text instead of its error.
                           if (!outcome) {
                             reply(support::fail(credential_store ? credential_store_unavailable : outcome.error()));
                           } else {
                             reply(std::move(*outcome));
                           }
                         });
}

// Runs an asynchronous body in the task itself.
void run_async(const Reply& reply, std::uint64_t id, const std::function<BodyResult()>& body, bool answer_success) {
  try {
    // Runs to its end before this function returns, which is why callers may capture their locals
    // by reference.
    BodyResult result = body();
    // A failure is answered in any case; success is left unanswered when answer_success is false.
    if (!result || answer_success) reply(serialise(result));
  } catch (...) {
    // Catches here so that a body's exception becomes the failure text for this task's id.
    reply(support::fail(panic_text(id, std::current_exception())));
  }
}

using TaskHandler = void (*)(const platform::App&, const Json&, const Reply&, std::uint64_t id);
using ImmediateHandler = Answer (*)(const platform::App&, const Json&);

// A task command whose only argument is the runtime root.
template <auto Member>
void root_only(const platform::App& app, const Json&, const Reply& reply, std::uint64_t) {
  ResolvedLayout layout = runtime::root(app);
  if (!ok(layout, reply)) return;
  // Both the body and the layout are copied, so the later run depends neither on this frame nor on
  // a replaced table entry.
  run_blocking(reply, [body = command_bodies().*Member, layout = *layout] { return body(layout); });
}

void runtime_play(const platform::App& app, const Json& args, const Reply& reply, std::uint64_t) {
  Arguments a(args, "runtime_play");
  // Arguments are decoded one after the other and the first bad one is answered, so with several
  // wrong keys only the earliest in this order is reported.
  auto session = a.get(arg::session);
  if (!ok(session, reply)) return;
  auto installed_profile = a.get(arg::installed_profile);
  if (!ok(installed_profile, reply)) return;
  auto managed_ostrale = a.get(arg::managed_ostrale);
  if (!ok(managed_ostrale, reply)) return;
  auto server_slug = a.get(arg::server_slug);
  if (!ok(server_slug, reply)) return;
  // The runtime root is resolved only after the arguments are accepted, so an argument error comes
  // before a root error.
  ResolvedLayout layout = runtime::root(app);
  if (!ok(layout, reply)) return;
  run_blocking(reply, [body = command_bodies().play, layout = *layout, session = *session,
                       installed = installed_profile->value_or(false), managed = managed_ostrale->value_or(false),
                       slug = *server_slug] { return body(layout, session, installed, managed, slug); });
}

void runtime_save_ram(const platform::App& app, const Json& args, const Reply& reply, std::uint64_t) {
  auto ram_mb = Arguments(args, "runtime_save_ram").get(arg::ram_mb);
  if (!ok(ram_mb, reply)) return;
  // The range is checked before the root is resolved and before a blocking thread is used, so a
  // bad value does not reach the body.
  if (!runtime::valid_ram_mb(*ram_mb)) return reply(support::fail("RAM: 1024–32768 MiB, po 512 MiB."));
  ResolvedLayout layout = runtime::root(app);
  if (!ok(layout, reply)) return;
  run_blocking(reply,
               [body = command_bodies().save_ram, layout = *layout, ram = *ram_mb] { return body(layout, ram); });
}

void check_hub_update(const platform::App& app, const Json&, const Reply& reply, std::uint64_t id) {
  run_async(reply, id, [body = command_bodies().check_hub_update, &app] { return body(app); }, true);
}

void install_hub_update(const platform::App& app, const Json& args, const Reply& reply, std::uint64_t id) {
  auto expected = Arguments(args, "install_hub_update").get(arg::expected_version);
  if (!ok(expected, reply)) return;
  auto root = runtime::root(app);
  if (!ok(root, reply)) return;
  // On success the application restarts and the call stays unanswered.
  run_async(reply, id, [body = command_bodies().install_hub_update, &app, &root, &expected] {
    // The captured root and version are locals of this handler. That holds only because run_async
    // finishes the body first; run_blocking would need copies.
    return body(app, *root, *expected);
  }, false);
}

void load_hub_session(const platform::App&, const Json&, const Reply& reply, std::uint64_t) {
  run_blocking(reply, [body = command_bodies().load_hub_session] { return body(); }, true);
}

void save_hub_session(const platform::App&, const Json& args, const Reply& reply, std::uint64_t) {
  auto token = Arguments(args, "save_hub_session").get(arg::new_token);
  if (!ok(token, reply)) return;
  // Only a present token is checked. Null passes on to the body as an empty value.
  if (*token && !hub_session::valid_token(**token)) return reply(support::fail(invalid_hub_session));
  run_blocking(reply, [body = command_bodies().save_hub_session, token = *token] { return body(token); }, true);
}

void forget_hub_session(const platform::App&, const Json& args, const Reply& reply, std::uint64_t) {
  auto token = Arguments(args, "forget_hub_session").get(arg::token);
  if (!ok(token, reply)) return;
  if (!hub_session::valid_token(*token)) return reply(support::fail(invalid_hub_session));
  run_blocking(reply, [body = command_bodies().forget_hub_session, token = *token] { return body(token); }, true);
}

void runtime_session_stop(const platform::App&, const Json&, const Reply& reply, std::uint64_t) {
  // Goes to a blocking thread because stopping a game can take seconds.
  run_blocking(reply, [body = command_bodies().session_stop] { return body(); });
}

Answer runtime_session_start(const platform::App& app, const Json& args) {
  auto fail_flag = TRY(Arguments(args, "runtime_session_start").get(arg::fail));
  // The root is handed over unchecked, so that the body decides when a failed resolution is
  // answered; other checks of its own can come first.
  return serialise(command_bodies().session_start(runtime::root(app), fail_flag));
}

Answer runtime_session_status(const platform::App&, const Json&) {
  return serialise(command_bodies().session_status());
}

Answer runtime_install_progress(const platform::App&, const Json&) {
  return support::compact(command_bodies().install_progress());
}

Answer runtime_selected_version(const platform::App& app, const Json& args) {
  auto slug = TRY(Arguments(args, "runtime_selected_version").get(arg::slug));
  return serialise(command_bodies().selected_version(runtime::root(app), slug));
}

// One table row. info.immediate decides which pointer dispatch calls, so a task row must set task
// and an immediate row must set immediate; the other stays null.
struct Command {
  CommandInfo info;
  TaskHandler task = nullptr;
  ImmediateHandler immediate = nullptr;
};

constexpr CommandInfo task(std::string_view name, CommandResult result,
                           std::span<const ArgumentInfo> arguments = {}) {
  return {name, false, arguments, result};
}
constexpr CommandInfo immediate(std::string_view name, CommandResult result,
                                std::span<const ArgumentInfo> arguments = {}) {
  return {name, true, arguments, result};
}

using enum CommandResult;

// Grouped by name length; a name matches only byte for byte.
constexpr std::array<Command, 17> commands{{
    {task("runtime_play", session_view, play_arguments), runtime_play},
    {task("runtime_status", runtime_status), root_only<&CommandBodies::status>},
    {task("runtime_prepare", runtime_status), root_only<&CommandBodies::prepare>},
    {task("runtime_install", runtime_status), root_only<&CommandBodies::install>},
    {task("runtime_save_ram", runtime_status, save_ram_arguments), runtime_save_ram},
    {task("check_hub_update", text_or_null), check_hub_update},
    {task("load_hub_session", text_or_null), load_hub_session},
    {task("save_hub_session", null, save_hub_session_arguments), save_hub_session},
    {task("runtime_java_probe", process_probe), root_only<&CommandBodies::java_probe>},
    {task("install_hub_update", never_answered, install_hub_update_arguments), install_hub_update},
    {task("forget_hub_session", null, forget_hub_session_arguments), forget_hub_session},
    {task("runtime_launch_check", launch_check), root_only<&CommandBodies::launch_check>},
    {task("runtime_session_stop", session_view), runtime_session_stop},
    {immediate("runtime_session_start", session_view, session_start_arguments), nullptr, runtime_session_start},
    {immediate("runtime_session_status", session_view), nullptr, runtime_session_status},
    {immediate("runtime_install_progress", progress), nullptr, runtime_install_progress},
    {immediate("runtime_selected_version", text_or_null, selected_version_arguments), nullptr, runtime_selected_version},
}};

const Command* find_command(std::string_view name) {
  for (const Command& command : commands) {
    // Case counts and there is no trimming, so "Runtime_play" is not found.
    if (command.info.name.size() == name.size() && command.info.name == name) return &command;
  }
  return nullptr;
}
}  // namespace

bool dispatch(const platform::App& app, std::string_view name, const support::Json& args, Reply reply) {
  const Command* command = find_command(name);
  // An unknown name is reported only through the return value; reply is not called, so the caller
  // has to answer it.
  if (!command) return false;
  if (command->immediate) {
    Answer answer;
    try {
      // Runs on the caller's thread, which waits for the handler. Exceptions are turned into
      // failures here, so they do not reach the caller and the command still gets an answer.
      answer = command->immediate(app, args);
    } catch (const std::exception& ex) {
      answer = support::fail(ex.what());
    } catch (...) {
      answer = support::fail("unknown failure");
    }
    // Outside the try block, so an exception thrown by reply itself does not lead to a second
    // answer.
    reply(std::move(answer));
    return true;
  }
  // The channel answers once; a task that ends abnormally before answering gets its failure text.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Reply once = [answered, reply = std::move(reply)](Answer answer) {
    // exchange gives back the old value, so only the first call passes. Copies of this callback
    // share the flag: if a handler has handed its body to a blocking thread and then throws,
    // whichever answer comes first is sent and the other is dropped.
    if (!answered->exchange(true)) reply(std::move(answer));
  };
  // app and args are copied into the task, because dispatch returns without waiting and the
  // caller's references may end before the handler runs.
  tasks().spawn([handler = command->task, app, args, once](std::uint64_t id) {
    try {
      handler(app, args, once, id);
    } catch (...) {
      // Uses the guarded callback, so an exception after the answer changes nothing.
      once(support::fail(panic_text(id, std::current_exception())));
    }
  });
  // For a task this means only that the command is known and was handed over; its result comes
  // through reply.
  return true;
}

std::vector<CommandInfo> command_table() {
  std::vector<CommandInfo> table;
  // The copied entries still point at the constant names and argument arrays, which live as long
  // as the program.
  for (const Command& command : commands) table.push_back(command.info);
  return table;
}

std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }
}  // namespace lib
