#include "ostrale/game.hpp"

#include <map>

#include "installer/download.hpp"
#include "installer/net.hpp"
#include "installer/paths.hpp"
#include "installer/pins.hpp"
#include "installer/progress.hpp"
#include "installer/rules.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "support/text.hpp"

namespace installer::ostrale {
namespace {
using support::Json;
using support::Result;

constexpr std::string_view loader_library = "net.fabricmc:fabric-loader:0.20.1";

Json no_fabric_profile() { return Json{{"libraries", Json::array()}}; }

const Json* find(const Json& value, const char* pointer) {
  Json::json_pointer at(pointer);
  return value.contains(at) ? &value.at(at) : nullptr;
}

const Json& at_or_null(const Json& value, const char* pointer) {
  static const Json missing;
  const Json* found = find(value, pointer);
  return found ? *found : missing;
}

Result<FileDownload> fabric_job(const Json& library) {
  auto name = installer::text(library, "name");
  if (!name) return support::fail(name.error());
  auto relative = installer::coordinate(*name);
  if (!relative) return support::fail(relative.error());
  std::string digest;
  if (*name == loader_library) {
    digest = installer::pins().fabric_loader_0_20_1;
  } else {
    auto sha256 = installer::text(library, "sha256");
    if (!sha256) return support::fail(sha256.error());
    digest = std::move(*sha256);
  }
  auto url = installer::text(library, "url");
  if (!url) return support::fail(url.error());
  while (url->ends_with('/')) url->pop_back();
  auto size = support::json_u64(library.value("size", Json()));
  return FileDownload{{.path = "libraries/" + *relative,
                       .url = *url + "/" + *relative,
                       .digest = std::move(digest),
                       .size = size ? std::optional(*size) : std::nullopt}};
}

support::Status add_version_libraries(std::vector<FileDownload>& jobs, const Json& version,
                                      std::string_view macos_version) {
  auto libraries = installer::list(version, "libraries");
  if (!libraries) return support::fail(libraries.error());
  for (const Json& library : *libraries) {
    auto applies = installer::rules(library, macos_version);
    if (!applies) return support::fail(applies.error());
    const Json* artifact = find(library, "/downloads/artifact");
    if (!*applies || !artifact) continue;
    auto path = installer::text(*artifact, "path");
    if (!path) return support::fail(path.error());
    if (!use_library(*path)) continue;
    auto job = FileDownload::artifact("libraries/" + *path, *artifact);
    if (!job) return support::fail(job.error());
    jobs.push_back(std::move(*job));
  }
  return {};
}

std::string version_url() {
  return "https://piston-meta.mojang.com/v1/packages/" + installer::pins().version_26_3.second + "/" +
         std::string(game_version) + ".json";
}

std::string profile_url() {
  return "https://meta.fabricmc.net/v2/versions/loader/" + std::string(game_version) + "/" +
         std::string(fabric_loader) + "/profile/json";
}

std::string version_relative() {
  return "versions/" + std::string(game_version) + "/" + std::string(game_version) + ".json";
}

std::string profile_relative() {
  return "versions/" + std::string(fabric_profile_id) + "/" + std::string(fabric_profile_id) + ".json";
}

Result<Json> version_document(const support::http::Client& client, const std::filesystem::path& game_dir) {
  const std::string relative = version_relative();
  const std::string& pin = installer::pins().version_26_3.second;
  if (auto fetched = installer::download(client, game_dir, relative, version_url(), pin, std::nullopt); !fetched) {
    return support::fail(fetched.error());
  }
  auto version = installer::local_json(game_dir, relative);
  if (!version) return version;
  const Json* id = find(*version, "/id");
  const Json* major = find(*version, "/javaVersion/majorVersion");
  const Json* component = find(*version, "/javaVersion/component");
  const bool matches = id && *id == std::string(game_version) && major && major->is_number_integer() && *major == 25 &&
                       component && *component == "java-runtime-epsilon";
  if (!matches) return support::fail("Minecraft metadata do not match the Ostrale release");
  return version;
}

// A stored profile that still matches its pin is used without a request.
Result<Json> fabric_profile(const support::http::Client& client, const std::filesystem::path& game_dir) {
  const std::string relative = profile_relative();
  if (auto stored = installer::local_json(game_dir, relative); stored && valid_fabric(*stored)) return stored;
  auto fetched = installer::json(client, profile_url());
  if (!fetched) return fetched;
  if (!fetched->is_object()) return support::fail("Invalid Fabric profile");
  fetched->erase("time");
  fetched->erase("releaseTime");
  if (!valid_fabric(*fetched)) return support::fail("Fabric profile checksum does not match");
  if (auto written = installer::write_metadata(game_dir, relative, support::compact(*fetched)); !written) {
    return support::fail(written.error());
  }
  return fetched;
}

support::Status add_named_artifact(std::vector<FileDownload>& jobs, const Json& object, const std::string& folder,
                                   std::string_view suffix) {
  auto id = installer::text(object, "id");
  if (!id) return support::fail(id.error());
  auto job = FileDownload::artifact(folder + *id + std::string(suffix), object);
  if (!job) return support::fail(job.error());
  jobs.push_back(std::move(*job));
  return {};
}
}  // namespace

bool valid_fabric(const Json& profile) {
  try {
    return support::sha256_hex(support::compact(profile)) == installer::pins().fabric_profile_0_20_1;
  } catch (const Json::exception&) {
    return false;
  }
}

bool use_library(std::string_view path) {
  return !(path.starts_with("org/lwjgl/") && path.ends_with("-natives-macos.jar"));
}

Result<std::string> platform_version() { return platform::macos_version("macOS version could not be determined"); }

Result<std::vector<FileDownload>> library_jobs(const Json& version, const Json& profile,
                                               std::string_view macos_version) {
  std::vector<FileDownload> jobs;
  if (auto added = add_version_libraries(jobs, version, macos_version); !added) return support::fail(added.error());
  auto fabric = installer::list(profile, "libraries");
  if (!fabric) return support::fail(fabric.error());
  for (const Json& library : *fabric) {
    auto job = fabric_job(library);
    if (!job) return support::fail(job.error());
    jobs.push_back(std::move(*job));
  }
  if (auto added = add_named_artifact(jobs, at_or_null(version, "/assetIndex"), "assets/indexes/", ".json");
      !added) {
    return support::fail(added.error());
  }
  if (const Json* log = find(version, "/logging/client/file")) {
    if (auto added = add_named_artifact(jobs, *log, "assets/log_configs/", ""); !added) {
      return support::fail(added.error());
    }
  }
  return jobs;
}

Result<std::vector<FileDownload>> asset_jobs(const Json& asset_index) {
  const Json* objects = find(asset_index, "/objects");
  if (!objects || !objects->is_object()) return support::fail("Minecraft asset index is invalid");
  const auto listed = installer::asset_objects(*objects, {.missing_hash = "Chybí metadata: hash",
                                                          .bad_hash = "Invalid Minecraft asset hash",
                                                          .missing_size = "Missing Minecraft asset size"});
  std::map<std::string, const installer::Artifact*> by_hash;
  for (const installer::Artifact& object : listed.objects) {
    auto [seen, inserted] = by_hash.emplace(object.digest, &object);
    if (!inserted && seen->second->size != object.size) return support::fail("Inconsistent Minecraft asset size");
  }
  if (listed.fault) return support::fail(*listed.fault);
  std::vector<FileDownload> jobs;
  jobs.reserve(by_hash.size());
  for (const auto& [hash, object] : by_hash) jobs.push_back(FileDownload{*object});
  return jobs;
}

support::Status install_game(const support::http::Client& client, const std::filesystem::path& game_dir,
                             bool fabric) {
  installer::phase("Minecraft & Fabric", 2);
  auto version = version_document(client, game_dir);
  if (!version) return support::fail(version.error());
  installer::step();
  auto profile = fabric ? fabric_profile(client, game_dir) : Result<Json>(no_fabric_profile());
  if (!profile) return support::fail(profile.error());
  installer::step();

  std::vector<FileDownload> jobs;
  auto client_job = FileDownload::artifact(
      "versions/" + std::string(game_version) + "/" + std::string(game_version) + ".jar",
      at_or_null(*version, "/downloads/client"));
  if (!client_job) return support::fail(client_job.error());
  jobs.push_back(std::move(*client_job));
  auto macos = platform_version();
  if (!macos) return support::fail(macos.error());
  auto libraries = library_jobs(*version, *profile, *macos);
  if (!libraries) return support::fail(libraries.error());
  jobs.insert(jobs.end(), std::make_move_iterator(libraries->begin()), std::make_move_iterator(libraries->end()));
  if (auto fetched = batch(client, game_dir, "Minecraft & Fabric · libraries", jobs); !fetched) return fetched;

  auto index_id = installer::text(at_or_null(*version, "/assetIndex"), "id");
  if (!index_id) return support::fail(index_id.error());
  auto index = installer::local_json(game_dir, "assets/indexes/" + *index_id + ".json");
  if (!index) return support::fail(index.error());
  auto assets = asset_jobs(*index);
  if (!assets) return support::fail(assets.error());
  return batch(client, game_dir, "Minecraft · assets", *assets);
}
}  // namespace installer::ostrale
