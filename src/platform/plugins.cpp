/*
 * Runs the path, file and opener commands that the page calls by key. The dispatcher sends each
 * file command through the data folder lookup and the scope check before its handler runs, so
 * handlers receive a resolved path and do no scope check themselves. URLs are checked in their own
 * handler instead. Answers come back as JSON text or raw bytes, and a failure at any step ends the
 * call with its message.
 */
#include "platform/plugins.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/tools.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace platform {
namespace fs = std::filesystem;
namespace {
support::Result<std::string> string_arg(std::string_view command, const support::Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return support::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                       "`: expected a string");
}

// A missing option and one set to null both give nullptr. The result points into args, so it must
// not outlive them.
const support::Json* option(const support::Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto options = args.find("options");
  if (options == args.end() || !options->is_object()) return nullptr;
  auto it = options->find(key);
  return it == options->end() || it->is_null() ? nullptr : &*it;
}

// Null counts as absent, so a call with "with": null is still accepted by the opener commands.
bool has_value(const support::Json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && !it->is_null();
}

Payload json_payload(const support::Json& value) { return Payload{false, support::compact(value)}; }

support::Result<fs::path> resolved_data_dir(const DataDirSource& data_dir) {
  if (!data_dir) return support::fail("unknown path");
  return data_dir();
}

support::Result<Payload> resolve_directory(const support::Json& args, const DataDirSource& data_dir) {
  // The contains test must precede the lookup, because indexing a const object needs the key to
  // exist.
  if (!args.is_object() || !args.contains("directory") || args["directory"] != app_data_directory) {
    return support::fail("unsupported base directory");
  }
  auto dir = TRY(resolved_data_dir(data_dir));
  return json_payload(dir.string());
}

support::Result<Payload> join(const support::Json& args) {
  if (!args.is_object() || !args.contains("paths") || !args["paths"].is_array()) {
    return support::fail("invalid args `paths` for command `join`: expected a list of strings");
  }
  fs::path joined;
  for (const auto& part : args["paths"]) {
    if (!part.is_string()) return support::fail("invalid args `paths` for command `join`: expected a list of strings");
    // An absolute part replaces what was joined so far: "a" then "/b" gives "/b".
    joined /= part.get<std::string>();
  }
  std::string text = joined.lexically_normal().string();
  // Normalizing keeps a trailing slash, which is dropped here: "/data", "x", "..", "notes/" gives
  // "/data/notes". The size test leaves a lone "/" intact.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return json_payload(text);
}

// Asks the open descriptor and not the path, so the file tested is the very one that is then read.
support::Status check_regular(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return support::fail(support::err::last_io());
  if (!S_ISREG(info.st_mode)) return support::fail("not a regular file");
  return {};
}

support::Result<Payload> read_whole(const fs::path& path) {
  // O_NOFOLLOW: a link swapped in after the check is not followed; O_NONBLOCK: a FIFO cannot stall the call.
  auto fd = TRY(support::open_file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  TRY(check_regular(fd.get()));
  // The true flag marks the body as raw bytes; json_payload sets it to false for text.
  Payload payload{true, {}};
  char buffer[64 * 1024];
  for (;;) {
    // A read may return fewer bytes than asked for, so only 0 ends the loop. A call interrupted by
    // a signal is repeated.
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::fail(support::err::last_io());
    if (n == 0) break;
    payload.body.append(buffer, static_cast<std::size_t>(n));
  }
  return payload;
}

support::Json millis(const struct timespec& time) {
  // Whole milliseconds, the rest cut off: 5 s and 250,900,000 ns give 5250.
  return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

support::Result<Payload> stat_path(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return support::fail(support::err::last_io());
  support::Json out = support::Json::object();
  out["isFile"] = S_ISREG(info.st_mode);
  out["isDirectory"] = S_ISDIR(info.st_mode);
  out["isSymlink"] = S_ISLNK(info.st_mode);
  out["size"] = static_cast<std::uint64_t>(info.st_size);
  out["mtime"] = millis(info.st_mtim);
  out["atime"] = millis(info.st_atim);
  out["birthtime"] = nullptr;
  // Looks at the owner's write bit alone: mode 0444 is readonly, 0644 is not.
  out["readonly"] = (info.st_mode & S_IWUSR) == 0;
  return json_payload(out);
}

support::Result<Payload> read_dir(const fs::path& path) {
  auto fd = TRY(support::open_file(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  DIR* dir = fdopendir(fd.get());
  if (!dir) return support::fail(support::err::last_io());
  // From here closedir closes the descriptor, so fd must give it up or it would be closed twice.
  // Until fdopendir succeeds, fd still owns it.
  fd.release();
  std::vector<support::Json> entries;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // A name that is not UTF-8 has no faithful text form: listed, it would name another file, or none.
    if (name == "." || name == ".." || !support::valid_utf8(name)) continue;
    struct stat info {};
    // An entry that can't be examined, for instance because it was just deleted, stays in the list
    // with all three flags false.
    bool known = fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    support::Json item = support::Json::object();
    item["name"] = std::string(name);
    item["isDirectory"] = known && S_ISDIR(info.st_mode);
    item["isFile"] = known && S_ISREG(info.st_mode);
    item["isSymlink"] = known && S_ISLNK(info.st_mode);
    entries.push_back(std::move(item));
  }
  closedir(dir);
  // readdir promises no order, so sorting by name keeps the answer stable.
  std::sort(entries.begin(), entries.end(),
            [](const support::Json& a, const support::Json& b) { return a["name"] < b["name"]; });
  return json_payload(support::Json(entries));
}

support::Result<Payload> make_dir(const fs::path& path, const support::Json& args) {
  const support::Json* recursive = option(args, "recursive");
  std::error_code ec;
  // Only a JSON true selects the recursive form, which accepts a folder that is already there. The
  // plain form returns false without an error code in that case, and this is turned into EEXIST.
  if (recursive && *recursive == true) {
    fs::create_directories(path, ec);
  } else if (!fs::create_directory(path, ec) && !ec) {
    return support::fail(support::err::io(EEXIST));
  }
  if (ec) return support::fail(support::err::io(ec));
  return json_payload(nullptr);
}

bool plain_url(std::string_view url) {
  // Refuses spaces, control characters and DEL. The unsigned parameter matters: as signed values,
  // UTF-8 bytes from 0x80 up would be negative and be refused too.
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

support::Result<Payload> open_url(const support::Json& args, const std::vector<const Scope*>& scopes) {
  auto url = TRY(string_arg("open_url", args, "url"));
  if (has_value(args, "with")) return support::fail("opening with a named application is not allowed");
  if (!plain_url(url) || !url_in_scope(scopes, url)) return support::fail("Not allowed to open url " + url);
  TRY(open_with_system(url));
  return json_payload(nullptr);
}

support::Result<Payload> open_path(const fs::path& path, const support::Json& args) {
  if (has_value(args, "with")) return support::fail("opening with a named application is not allowed");
  TRY(open_with_system(path.string()));
  return json_payload(nullptr);
}

bool holds_parent_reference(const fs::path& path) {
  // Compares whole components, so "a/../b" is caught while a name such as "a..b" passes.
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}
}  // namespace

// Turns the page's path into the resolved one that handlers use. The checks run first on the text,
// then on the normalized path, then on the path with links resolved. Refusals quote the path as
// given, not the resolved one.
support::Result<fs::path> scoped_path(std::string_view command, const support::Json& args,
                                      const std::vector<const Scope*>& scopes, const fs::path& data_dir) {
  auto given = TRY(string_arg(command, args, "path"));
  auto forbidden = [&] { return support::fail("forbidden path: " + given); };
  // The system would act on the text before a NUL, which is not the path that was checked.
  if (given.find('\0') != std::string::npos) return forbidden();
  fs::path path(given);
  // Only what the page gave is looked at: the data folder is the shell's own, however it is written.
  if (holds_parent_reference(path)) return forbidden();
  if (const support::Json* base = option(args, "baseDir")) {
    if (*base != app_data_directory) return support::fail("unsupported base directory");
    // Appending an absolute path with / would discard data_dir altogether.
    if (path.is_absolute()) return forbidden();
    path = data_dir / path;
  } else if (!path.is_absolute()) {
    return forbidden();
  }
  path = path.lexically_normal();
  // Drops a trailing slash, so "notes/" and "notes" meet the scope patterns in the same form. The
  // root has no filename either and is left alone.
  if (path.has_filename() == false && path != path.root_path()) path = path.parent_path();
  if (!path_in_scope(scopes, path, data_dir.lexically_normal())) return forbidden();
  // The same rule once every symbolic link is resolved: a link inside the folder cannot lead out of it.
  std::error_code ec;
  // weakly_canonical resolves the part that exists and appends the rest, so a folder yet to be
  // made can be checked too. The base is resolved likewise; otherwise a data folder reached
  // through a link would no longer match.
  fs::path canonical = fs::weakly_canonical(path, ec);
  fs::path canonical_base = fs::weakly_canonical(data_dir, ec);
  if (ec || !path_in_scope(scopes, canonical, canonical_base)) return forbidden();
  return canonical;
}

PayloadResult run_plugin_command(std::string_view key, const support::Json& args,
                                 const std::vector<const Scope*>& scopes, const DataDirSource& data_dir) {
  if (key == "plugin:path|resolve_directory") return resolve_directory(args, data_dir);
  if (key == "plugin:path|join") return join(args);
  if (key == "plugin:opener|open_url") return open_url(args, scopes);

  struct FileCommand {
    std::string_view key;
    PayloadResult (*run)(const fs::path&, const support::Json&);
  };
  // These commands share one route: data folder, scope check, handler. A new command that takes a
  // path gets the check by being listed here. The lambdas capture nothing, so they convert to
  // plain function pointers.
  static constexpr FileCommand file_commands[] = {
      {"plugin:fs|mkdir", [](const fs::path& p, const support::Json& a) { return make_dir(p, a); }},
      {"plugin:fs|read_dir", [](const fs::path& p, const support::Json&) { return read_dir(p); }},
      {"plugin:fs|stat", [](const fs::path& p, const support::Json&) { return stat_path(p); }},
      {"plugin:fs|read_file", [](const fs::path& p, const support::Json&) { return read_whole(p); }},
      {"plugin:opener|open_path", [](const fs::path& p, const support::Json& a) { return open_path(p, a); }},
  };
  for (const auto& command : file_commands) {
    if (command.key != key) continue;
    auto dir = TRY(resolved_data_dir(data_dir));
    // Passes the part after the bar, "mkdir" for "plugin:fs|mkdir", for use in argument errors.
    auto path = TRY(scoped_path(key.substr(key.find('|') + 1), args, scopes, dir));
    return command.run(path, args);
  }
  return support::fail(std::string(key) + " is not supported");
}

// Success means that the opener was started and its waiting thread set up, not that the target was
// opened; the exit result is discarded.
support::Status open_with_system(const std::string& target) {
  support::ChildInvocation child_invocation;
  child_invocation.program = tools().opener;
  child_invocation.args = {target};
  child_invocation.env = support::current_environment();
  auto child = TRY(support::Child::spawn(child_invocation));
  // The opener returns at once; a thread of its own reaps it.
  return support::start_detached([child = std::move(child)]() mutable { (void)child.wait(); });
}
}  // namespace platform
