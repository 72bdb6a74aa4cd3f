#pragma once
// The game vendor's Java 25 runtime for macOS on ARM64, installed from its runtime index and manifest. Files are
// fetched through one batch, folders created, and the licence links become regular copies of their targets.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ostrale/batch.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer::ostrale {
inline constexpr std::size_t max_java_entries = 2000;
inline constexpr std::uint64_t max_java_bytes = 536870912;
// The folder below the runtime folder that holds the only links a manifest may list.
inline constexpr std::string_view java_legal_folder = "jre.bundle/Contents/Home/legal/";
inline constexpr std::string_view java_home_folder = "jre.bundle/Contents/Home";

// The index entry chosen: the first "java-runtime-epsilon" entry of "mac-os-arm64" whose version begins "25.".
struct JavaRelease {
  std::string sha1;       // of its manifest, 40 hex digits
  support::Json manifest;  // the download object of the manifest
};
support::Result<JavaRelease> java_release(const support::Json& index);

struct JavaLink {
  std::string path;
  std::string target;
};

// What a runtime manifest asks for, in ascending byte order of the paths.
struct JavaManifest {
  std::vector<FileDownload> files;
  std::vector<std::string> executables;
  std::vector<std::string> directories;
  std::vector<JavaLink> links;
  std::map<std::string, std::string, std::less<>> types;  // every path and its "type"
};
// Reads "files" (1 to 2000 entries, file sizes at most 512 MiB in all). Creates and fetches nothing.
support::Result<JavaManifest> read_java_manifest(const support::Json& manifest);

// The manifest path of the licence file a legal link stands for ("../{module}/{name}" in the legal folder).
support::Result<std::string> java_legal_link(std::string_view path, std::string_view target);

// Sets the file `relative` below the runtime folder to mode 0o755.
support::Status set_executable(const std::filesystem::path& runtime, std::string_view relative);

// Installs the runtime below `base` (java/manifests/{sha1}.json and java/{sha1}/) and returns its Java home.
support::Result<std::filesystem::path> install_java(const support::http::Client& client,
                                                    const std::filesystem::path& base);
}  // namespace installer::ostrale
