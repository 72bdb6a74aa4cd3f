/*
 * Installs a Java runtime described by a manifest. The release index leads to the manifest, whose
 * SHA-1 names both the stored manifest and the runtime folder. The manifest is read in full and
 * checked for entry types, entry count and total size before anything goes into the runtime
 * folder. Then folders, files, executable bits and licence copies follow in that order, as each
 * step relies on the one before.
 */
#include "ostrale/java.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>
#include <limits>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/metadata/pins.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer::ostrale {
namespace {
using support::Json;

constexpr std::array<std::string_view, 4> licence_names = {"LICENSE", "ADDITIONAL_LICENSE_INFO",
                                                           "ASSEMBLY_EXCEPTION", "cldr.md"};

// Accepts ASCII letters, digits and dots, as in "java.base". A name of one or two dots is refused
// because it would mean a folder, not a module.
bool module_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

bool licence_name(std::string_view name) {
  for (std::string_view known : licence_names) {
    if (name == known) return true;
  }
  return false;
}

// A missing member yields a shared null value, so callers can test the type at once. Otherwise the
// reference points into the given object, which must outlive it.
const Json& member(const Json& object, const char* pointer) {
  static const Json missing;
  Json::json_pointer at(pointer);
  return object.contains(at) ? object.at(at) : missing;
}

support::Status add_entry(JavaManifest& read, const std::string& path, const Json& entry) {
  auto type = TRY(installer::text(entry, "type"));
  if (type == "file") {
    auto job = TRY(FileDownload::artifact(path, member(entry, "/downloads/raw")));
    read.files.push_back(std::move(job));
    // Only a JSON true counts; a missing member reads as null, and the string "true" does not
    // match either.
    if (entry.value("executable", Json()) == true) read.executables.push_back(path);
  } else if (type == "link") {
    auto target = TRY(installer::text(entry, "target"));
    read.links.push_back({path, std::move(target)});
  } else if (type == "directory") {
    read.directories.push_back(path);
  } else {
    return support::fail("Unrecognized entry in Java distribution");
  }
  // Recorded for every kind of entry, so that copy_licence can tell whether a link leads to a
  // file. It comes last because it moves the type away.
  read.types.emplace(path, std::move(type));
  return {};
}

std::string java_runtime_index_url() {
  return "https://launchermeta.mojang.com/v1/products/java-runtime/" + installer::pins().java_runtime_index +
         "/all.json";
}

// Every name comes from the manifest and passes through safe_join before a folder is made.
support::Status create_folders(const std::filesystem::path& runtime, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    auto path = TRY(installer::safe_join(runtime, folder));
    TRY(support::create_directories(path));
  }
  return {};
}

// A legal link becomes a regular copy of the licence file it stands for; a copy already in place is kept.
support::Status copy_licence(const std::filesystem::path& runtime, const JavaManifest& manifest,
                             const JavaLink& link) {
  auto resolved = TRY(java_legal_link(link.path, link.target));
  auto type = manifest.types.find(resolved);
  if (type == manifest.types.end()) return support::fail("Java licence target is missing");
  // A link that leads to another link or to a directory is refused, so one lookup is enough and
  // chains cannot arise.
  if (type->second != "file") return support::fail("Java licence must refer to a file");
  auto destination = TRY(installer::safe_join(runtime, link.path));
  std::error_code ec;
  // With the error code a failed lookup does not throw; it counts as not present and the copy is
  // made.
  if (std::filesystem::is_regular_file(destination, ec)) return {};
  // Reads the installed file, so the batch must have fetched it before.
  auto source = TRY(installer::safe_join(runtime, resolved));
  auto bytes = TRY(support::read_file(source));
  return installer::write_metadata(runtime, link.path, bytes);
}
}  // namespace

support::Result<JavaRelease> java_release(const Json& index) {
  const Json& entries = member(index, "/mac-os-arm64/java-runtime-epsilon");
  if (!entries.is_array()) return support::fail("Java 25 is unavailable");
  for (const Json& entry : entries) {
    const Json& name = member(entry, "/version/name");
    // The dot is part of the test: "25.0.1" is taken, "250.1" and a bare "25" are passed over.
    if (!name.is_string() || !name.get_ref<const std::string&>().starts_with("25.")) continue;
    // Both branches give a temporary, and binding it to this reference keeps it alive to the end
    // of the loop body.
    const Json& manifest = entry.is_object() ? entry.value("manifest", Json()) : Json();
    auto sha1 = TRY(installer::text(manifest, "sha1"));
    // The hash becomes a file and a folder name, so it must be exactly 40 hex digits. A bad one
    // ends the search; later entries are not tried.
    if (!support::hex_digits(sha1, 40)) return support::fail("Invalid Java manifest hash");
    return JavaRelease{std::move(sha1), manifest};
  }
  return support::fail("Java 25 is unavailable");
}

support::Result<JavaManifest> read_java_manifest(const Json& manifest) {
  auto files = manifest.find("files");
  if (!manifest.is_object() || files == manifest.end() || !files->is_object()) {
    return support::fail("Java files are missing");
  }
  if (files->empty() || files->size() > max_java_entries) return support::fail("Invalid Java manifest");
  JavaManifest read;
  for (const auto& [path, entry] : files->items()) {
    TRY(add_entry(read, path, entry));
  }
  std::uint64_t total = 0;
  for (const FileDownload& file : read.files) {
    // Keeps the sum from wrapping past the limit below: sizes of 2^64-1 and 2 would add up to 1
    // and pass. Here the room left is 0 and 2 is larger, so the manifest is refused.
    if (*file.size > std::numeric_limits<std::uint64_t>::max() - total) {
      return support::fail("Invalid Java distribution size");
    }
    total += *file.size;
  }
  if (total > max_java_bytes) return support::fail("Java distribution exceeds the size limit");
  return read;
}

// Resolves the link as text, without touching the disk. After the legal folder, path
// "java.xml/LICENSE" with target "../java.base/LICENSE" gives the legal folder plus
// "java.base/LICENSE". The folder constant has to end in a slash, or the module name would come
// out empty.
support::Result<std::string> java_legal_link(std::string_view path, std::string_view target) {
  if (!path.starts_with(java_legal_folder)) {
    return support::fail("Unexpected Java link outside the licences directory");
  }
  std::string_view rest = path.substr(java_legal_folder.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return support::fail("Invalid Java licence path");
  if (!target.starts_with("../")) return support::fail("Invalid Java licence link");
  std::string_view target_rest = target.substr(3);
  const std::size_t target_slash = target_rest.find('/');
  if (target_slash == std::string_view::npos) return support::fail("Invalid Java licence target");
  std::string_view name = rest.substr(slash + 1);
  // Both modules must be plain names and the file name must be the same on both sides and a known
  // licence. A target such as "../../x" fails here, as its module part is "..".
  if (!module_name(rest.substr(0, slash)) || !module_name(target_rest.substr(0, target_slash)) ||
      name != target_rest.substr(target_slash + 1) || !licence_name(name)) {
    return support::fail("Unrecognized Java licence link");
  }
  return std::string(java_legal_folder) + std::string(target_rest);
}

support::Status set_executable(const std::filesystem::path& runtime, std::string_view relative) {
  auto path = TRY(installer::safe_join(runtime, relative));
  if (::chmod(path.c_str(), 0755) != 0) return support::fail(support::err::last_io());
  return {};
}

support::Result<std::filesystem::path> install_java(const support::http::Client& client,
                                                    const std::filesystem::path& base) {
  auto index = TRY(installer::json(client, java_runtime_index_url()));
  auto release = TRY(java_release(index));
  // Naming by hash keeps releases apart: another manifest gets its own file and runtime folder and
  // leaves the earlier ones alone.
  const std::string manifest_path = "java/manifests/" + release.sha1 + ".json";
  TRY(installer::artifact(client, base, manifest_path, release.manifest));
  auto document = TRY(installer::local_json(base, manifest_path));
  auto manifest = TRY(read_java_manifest(document));
  auto runtime = TRY(installer::safe_join(base, "java/" + release.sha1));
  auto home = TRY(installer::safe_join(runtime, java_home_folder));

  // What installs that were killed left in the Java folders would stay for good.
  const std::filesystem::path java_folders = base / "java";
  support::remove_orphaned_temporaries(java_folders, {installer::extraction_prefix}, support::TemporaryKind::folder,
                                       true);
  support::remove_orphaned_temporaries(java_folders, {installer::metadata_temporary_prefix, installer::part_prefix},
                                       support::TemporaryKind::file, true);
  // Creates the listed directories even if no file lies in them.
  TRY(create_folders(runtime, manifest.directories));
  TRY(batch(client, runtime, "Java 25", manifest.files));
  // The mode can be set only once the files exist. It is set on every run, so a lost executable
  // bit is restored.
  for (const std::string& path : manifest.executables) {
    TRY(set_executable(runtime, path));
  }
  for (const JavaLink& link : manifest.links) {
    TRY(copy_licence(runtime, manifest, link));
  }
  auto java = TRY(installer::safe_join(home, "bin/java"));
  std::error_code ec;
  // A manifest can be valid and fully installed yet hold no bin/java, so this is checked before
  // the home folder is returned.
  if (!std::filesystem::is_regular_file(java, ec)) return support::fail("The Java 25 executable is missing");
  return home;
}
}  // namespace installer::ostrale
