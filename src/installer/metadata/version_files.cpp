/*
 * Lists the files that a version document and a loader profile call for, without fetching
 * anything. Each listed file keeps a pointer to the JSON object that describes it, so the
 * documents must outlive the list; VersionFile::artifact later reads address, digest and size
 * through that pointer. Listing stops at the first fault, which is stored beside the files found
 * so far. FilePolicy settles where callers differ: what may be missing, how natives are treated
 * and whether loader rules count.
 */
#include "installer/metadata/version_files.hpp"

#include <type_traits>

#include "installer/fetch/net.hpp"
#include "installer/metadata/rules.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
using support::Json;
using support::Result;

constexpr std::string_view libraries_folder = "libraries/";

const Json& empty_object() {
  // Static because callers keep a pointer to it after the call that returned it.
  static const Json empty = Json::object();
  return empty;
}

// The object a document must have; without a text for its absence, an empty object stands in.
Result<const Json*> required(const Json* object, std::string_view missing) {
  if (object != nullptr) return object;
  if (missing.empty()) return &empty_object();
  return support::fail(std::string(missing));
}

// A library download object: "libraries/" + its "path".
Result<VersionFile> library_download(FileKind kind, std::size_t entry, const Json& object) {
  auto path = TRY(text(object, "path"));
  return VersionFile{.kind = kind, .entry = entry, .path = std::string(libraries_folder) + path, .object = &object};
}

// The natives classifier that "/natives/osx" names.
Result<VersionFile> natives_file(const Json& library, std::size_t entry, std::string_view missing) {
  // Dereferenced without a check: add_library calls this only after it has seen that the value is
  // a string.
  std::string classifier = member(library, {"natives", "osx"})->get<std::string>();
  // 7 is the length of "${arch}"; "natives-osx-${arch}" becomes "natives-osx-64". The loop ends
  // because the replacement never brings the placeholder back.
  for (std::size_t at; (at = classifier.find("${arch}")) != std::string::npos;) classifier.replace(at, 7, "64");
  const Json* classifiers = member(library, {"downloads", "classifiers"});
  const Json* object = classifiers ? member(*classifiers, {classifier}) : nullptr;
  if (object == nullptr) return support::fail(std::string(missing));
  return library_download(FileKind::natives, entry, *object);
}

// Lists the files of one applying library entry.
support::Status add_library(VersionFiles& listed, const Json& library, std::size_t entry, const FilePolicy& policy) {
  if (const Json* artifact = member(library, {"downloads", "artifact"})) {
    auto file = TRY(library_download(FileKind::library, entry, *artifact));
    // The prefix comes off because is_intel_native tests for a path that starts with "org/lwjgl/".
    // Returning here also skips the entry's natives, whatever the policy says about them.
    if (!policy.intel_natives && is_intel_native(file.path.substr(libraries_folder.size()))) return {};
    listed.files.push_back(std::move(file));
  }
  const Json* natives = member(library, {"natives", "osx"});
  // Fetching passes over a natives value that is not a string, while refusing rejects the entry
  // for any value that is present.
  switch (policy.natives) {
    case FilePolicy::Natives::fetch:
      if (natives && natives->is_string()) {
        auto file = TRY(natives_file(library, entry, policy.natives_text));
        listed.files.push_back(std::move(file));
      }
      break;
    case FilePolicy::Natives::refuse:
      if (natives) return support::fail(std::string(policy.natives_text));
      break;
    case FilePolicy::Natives::ignore:
      break;
  }
  return {};
}

// Runs `add` over the applying entries of `document`'s "libraries" until the first fault.
template <typename Add>
VersionFiles each_library(const Json& document, std::string_view macos, bool apply_rules, Add add) {
  VersionFiles listed;
  auto libraries = list(document, "libraries");
  if (!libraries) {
    listed.fault = libraries.error();
    return listed;
  }
  for (const Json& library : *libraries) {
    // The position in the document's own list. Skipped entries count too, so if the second of
    // three does not apply, the files carry 0 and 2. After a fault, the count is the index of the
    // entry that caused it.
    const std::size_t entry = listed.entries;
    auto applies = apply_rules ? rules(library, macos) : Result<bool>(true);
    // Three outcomes: a rule error becomes the fault, an entry that does not apply succeeds with
    // nothing added, and the rest go to add.
    support::Status added = applies ? (*applies ? add(listed, library, entry) : support::Status{})
                                    : support::Status(std::unexpected(applies.error()));
    if (!added) {
      listed.fault = added.error();
      return listed;
    }
    ++listed.entries;
  }
  return listed;
}

// Overwrites the fault already in `into`, so callers must check it between two calls. The entry
// count is not carried over; each library list numbers its entries from zero.
void append(VersionFiles& into, VersionFiles more) {
  for (VersionFile& file : more.files) into.files.push_back(std::move(file));
  into.fault = std::move(more.fault);
}

// Takes a plain file or an optional one. An empty optional adds nothing and still answers true;
// false means that the fault was stored.
template <typename T>
bool append(VersionFiles& into, const Result<T>& file) {
  if (!file) {
    into.fault = file.error();
    return false;
  }
  if constexpr (std::is_same_v<T, VersionFile>) {
    into.files.push_back(*file);
  } else if (*file) {
    into.files.push_back(**file);
  }
  return true;
}
}  // namespace

// A loader library entry names only a repository base, so its address is put together here; the
// other kinds have a download object to read. The base loses all trailing slashes first: "repo//"
// with "libraries/a/c/1/c-1.jar" gives "repo/a/c/1/c-1.jar".
Result<Artifact> VersionFile::artifact(const ArtifactReading& reading) const {
  if (kind != FileKind::loader_library) return Artifact::from_download(path, *object, reading.texts);
  auto base = text(*object, "url");
  Artifact artifact{.path = path};
  if (base) {
    while (base->ends_with('/')) base->pop_back();
    artifact.url = *base + "/" + path.substr(libraries_folder.size());
  } else if (reading.loader_order == ArtifactReading::LoaderOrder::url_first) {
    return std::unexpected(base.error());
  }
  // This order decides which error is seen when the url is missing. With url_first the function
  // has already returned; otherwise the digest lookup runs without an address and its error comes
  // before the url's.
  auto digest = TRY(reading.loader_digest(*object, name, artifact.url));
  if (!base) return std::unexpected(base.error());
  artifact.digest = std::move(digest);
  artifact.size = unsigned_member(*object, {"size"});
  return artifact;
}

// The name is kept in the file because artifact() hands it to the digest lookup; the path made
// from it cannot stand in for it.
Result<VersionFile> loader_library_file(const Json& library, std::size_t entry) {
  auto name = TRY(text(library, "name"));
  auto jar = TRY(coordinate(name));
  return VersionFile{.kind = FileKind::loader_library,
                     .entry = entry,
                     .path = std::string(libraries_folder) + jar,
                     .object = &library,
                     .name = std::move(name)};
}

Result<VersionFile> client_file(const Json& version, std::string_view id, const FilePolicy& policy) {
  auto object = TRY(required(member(version, {"downloads", "client"}), policy.missing_client));
  const std::string v(id);
  return VersionFile{.kind = FileKind::client, .path = "versions/" + v + "/" + v + ".jar", .object = object};
}

VersionFiles library_files(const Json& version, std::string_view macos, const FilePolicy& policy) {
  return each_library(version, macos, true, [&](VersionFiles& listed, const Json& library, std::size_t entry) {
    return add_library(listed, library, entry, policy);
  });
}

// With loader_rules off, every entry applies and its "rules" are not read, so a malformed rule
// there causes no fault.
VersionFiles loader_library_files(const Json& profile, std::string_view macos, const FilePolicy& policy) {
  return each_library(profile, macos, policy.loader_rules,
                      [](VersionFiles& listed, const Json& library, std::size_t entry) -> support::Status {
                        auto file = TRY(loader_library_file(library, entry));
                        listed.files.push_back(std::move(file));
                        return {};
                      });
}

Result<VersionFile> asset_index_file(const Json& version, const FilePolicy& policy) {
  auto object = TRY(required(member(version, {"assetIndex"}), policy.missing_asset_index));
  auto id = TRY(text(*object, "id"));
  return VersionFile{.kind = FileKind::asset_index, .path = "assets/indexes/" + id + ".json", .object = object};
}

Result<std::optional<VersionFile>> log_configuration_file(const Json& version) {
  const Json* file = member(version, {"logging", "client", "file"});
  // The log configuration is optional: without the object the result is an empty optional, not an
  // error.
  if (file == nullptr) return std::optional<VersionFile>();
  auto id = TRY(text(*file, "id"));
  return VersionFile{.kind = FileKind::log_configuration, .path = "assets/log_configs/" + id, .object = file};
}

// The order of steps fixes both the order of the files and which fault is reported first. The
// system version is asked for only after the client file is listed, so a client fault comes before
// a failure to read the version, and the one answer serves both library lists.
VersionFiles version_files(const Json& version, std::string_view id, const Json& profile,
                           const std::function<Result<std::string>()>& macos, const FilePolicy& policy) {
  VersionFiles listed;
  if (!append(listed, client_file(version, id, policy))) return listed;
  auto system = macos();
  if (!system) {
    listed.fault = system.error();
    return listed;
  }
  append(listed, library_files(version, *system, policy));
  // Must come before the next append, which would replace this fault with its own result.
  if (listed.fault) return listed;
  append(listed, loader_library_files(profile, *system, policy));
  if (listed.fault) return listed;
  if (!append(listed, asset_index_file(version, policy))) return listed;
  // The answer can be dropped because this is the last step and a fault is already stored in the
  // list.
  append(listed, log_configuration_file(version));
  return listed;
}

}  // namespace installer
