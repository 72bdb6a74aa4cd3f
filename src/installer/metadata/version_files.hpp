#pragma once
// The files a vendor version document and a mod loader profile name (client, libraries, natives, asset index,
// log configuration, loader libraries), derived in one place for every installer and for the plan verification.
// What differs between the consumers (x86 natives, natives classifiers, missing-member texts, loader digests)
// is their policy; which files there are and where they go is decided here.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/fetch/download.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {

enum class FileKind { client, library, natives, asset_index, log_configuration, loader_library };

// How a consumer turns a listed file into an artifact.
struct ArtifactReading {
  // Which a loader library reports first when both are missing: its "url" or its digest.
  enum class LoaderOrder { url_first, digest_first };

  Artifact::Texts texts{};  // download objects ({"url", "sha1", "size"})
  // The digest of a loader library, given its profile entry, its Maven name and its download URL (empty when
  // the digest is asked first and the entry has no "url").
  std::function<support::Result<std::string>(const support::Json& entry, std::string_view name, std::string_view url)>
      loader_digest{};
  LoaderOrder loader_order = LoaderOrder::url_first;
};

// One file a version document or a loader profile names. `object` points into the document, which must outlive
// the file.
struct VersionFile {
  FileKind kind{};
  std::size_t entry = 0;        // libraries, natives, loader libraries: the position in the "libraries" list
  std::string path{};           // relative '/'-path below the files base
  const support::Json* object = nullptr;  // the download object; for a loader library its profile entry
  std::string name{};           // loader libraries: the Maven name

  // The artifact: a download object read with `reading.texts`; a loader library's "url" (without trailing '/')
  // joined with its jar path and `reading.loader_digest`, in `reading.loader_order`, and its "size" when that
  // is a non-negative integer.
  support::Result<Artifact> artifact(const ArtifactReading& reading) const;
};

// The files as far as the document is well formed, in document order.
struct VersionFiles {
  std::vector<VersionFile> files;
  std::optional<std::string> fault;  // the message where the list stops
  std::size_t entries = 0;           // library lists: the entries read through (all of them without a fault)
};

struct FilePolicy {
  // An applying "/natives/osx" entry: fetch its classifier, refuse the document, or ignore it.
  enum class Natives { fetch, refuse, ignore };

  bool intel_natives = true;  // false: an entry whose artifact is an x86 native jar is left out entirely
  Natives natives = Natives::ignore;
  std::string_view natives_text{};  // fetch: the classifier is missing; refuse: the refusal
  bool loader_rules = true;       // judge loader libraries by their rules
  // Messages of a document without "/downloads/client" or "assetIndex"; with none, the file is listed with an
  // empty object, whose reading reports the missing member.
  std::string_view missing_client{};
  std::string_view missing_asset_index{};
};

// versions/{id}/{id}.jar from "/downloads/client".
support::Result<VersionFile> client_file(const support::Json& version, std::string_view id, const FilePolicy& policy);

// The applying entries of the document's "libraries": "libraries/" + the path of "/downloads/artifact", then
// (with Natives::fetch) of the classifier that "/natives/osx" names, "${arch}" read as "64".
VersionFiles library_files(const support::Json& version, std::string_view macos, const FilePolicy& policy);

// One entry of a loader profile's "libraries": "libraries/" + the jar path of its "name".
support::Result<VersionFile> loader_library_file(const support::Json& library, std::size_t entry = 0);

// The loader profile's applying "libraries" (all of them without `loader_rules`), as loader_library_file.
VersionFiles loader_library_files(const support::Json& profile, std::string_view macos, const FilePolicy& policy);

// assets/indexes/{id}.json from "assetIndex".
support::Result<VersionFile> asset_index_file(const support::Json& version, const FilePolicy& policy);

// assets/log_configs/{id} from "/logging/client/file", when the document has one.
support::Result<std::optional<VersionFile>> log_configuration_file(const support::Json& version);

// Every file above in download order: client, libraries, loader libraries, asset index, log configuration.
// `macos` is asked once, after the client, for the rules.
VersionFiles version_files(const support::Json& version, std::string_view id, const support::Json& profile,
                           const std::function<support::Result<std::string>()>& macos, const FilePolicy& policy);

}  // namespace installer
