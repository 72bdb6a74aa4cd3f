/*
 * Works out which files a game version needs and has them fetched in two batches. The version
 * document and the loader profile are checked against pinned digests first, then game_jobs turns
 * both into the first batch. That batch also brings the asset index, which is read back from disk
 * and turned by asset_jobs into the second one. A failing step ends the install with its error,
 * and the files fetched before it stay.
 */
#include "ostrale/game.hpp"

#include <map>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/metadata/rules.hpp"
#include "installer/metadata/version_files.hpp"
#include "installer/progress.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer::ostrale {
namespace {
using installer::VersionFile;
using installer::VersionFiles;
using support::Json;
using support::Result;

// Without the loader an empty library list stands in for the profile, so game_jobs needs no second
// path.
Json no_fabric_profile() { return Json{{"libraries", Json::array()}}; }

// Version libraries by their rules without the x86 LWJGL natives, every profile library, no natives classifiers;
// a document without a client or an asset index reports the member its download object lacks.
const installer::FilePolicy& game_policy() {
  static const installer::FilePolicy policy{
      .intel_natives = false, .natives = installer::FilePolicy::Natives::ignore, .loader_rules = false};
  return policy;
}

// Download objects as the batches read them; the loader is checked against its pin, every other profile library
// against its own "sha256", which is looked up before its "url".
const installer::ArtifactReading& game_reading() {
  static const installer::ArtifactReading reading{
      .texts = download_object_texts,
      .loader_digest = [](const Json& library, std::string_view name, std::string_view) -> Result<std::string> {
        // The loader is recognised by its full coordinate, so the same library in another version
        // is not checked against this pin but needs its own "sha256".
        if (name == fabric_loader_coordinate(ostrale_fabric_loader)) return installer::pins().fabric_loader_0_20_1;
        return installer::text(library, "sha256");
      },
      .loader_order = installer::ArtifactReading::LoaderOrder::digest_first};
  return reading;
}

// The listed files as jobs, read in list order; where the list stops, its fault follows the files before it.
Result<std::vector<FileDownload>> jobs_of(const VersionFiles& listed) {
  std::vector<FileDownload> jobs;
  for (const VersionFile& file : listed.files) {
    auto artifact = TRY(file.artifact(game_reading()));
    jobs.push_back(FileDownload{std::move(artifact)});
  }
  // Tested after the loop, so an unreadable file earlier in the list reports its own error first.
  // Either way no partial job list is returned.
  if (listed.fault) return support::fail(*listed.fault);
  return jobs;
}

// The pinned digest is part of the address and is also what version_document checks the download
// against, so a new pin changes both together.
std::string version_url() {
  return "https://piston-meta.mojang.com/v1/packages/" + installer::pins().version_26_3.second + "/" +
         std::string(ostrale_game_version) + ".json";
}

std::string profile_url() {
  return "https://meta.fabricmc.net/v2/versions/loader/" + std::string(ostrale_game_version) + "/" +
         std::string(ostrale_fabric_loader) + "/profile/json";
}

std::string version_relative() {
  return "versions/" + std::string(ostrale_game_version) + "/" + std::string(ostrale_game_version) + ".json";
}

std::string profile_relative() {
  return "versions/" + ostrale_fabric_profile_id() + "/" + ostrale_fabric_profile_id() + ".json";
}

Result<Json> version_document(const support::http::Client& client, const std::filesystem::path& game_dir) {
  const std::string relative = version_relative();
  const std::string& pin = installer::pins().version_26_3.second;
  TRY(installer::download(client, game_dir, relative, version_url(), pin, std::nullopt));
  auto version = TRY(installer::local_json(game_dir, relative));
  const Json* id = installer::member(version, {"id"});
  const Json* major = installer::member(version, {"javaVersion", "majorVersion"});
  const Json* component = installer::member(version, {"javaVersion", "component"});
  // Each pointer is tested before it is read, since a missing member gives null. The integer test
  // matters because the JSON library compares by value: 25.0 equals 25 and would otherwise pass.
  const bool matches = id && *id == std::string(ostrale_game_version) && major && major->is_number_integer() &&
                       *major == 25 && component && *component == "java-runtime-epsilon";
  if (!matches) return support::fail("Minecraft metadata do not match the Ostrale release");
  return version;
}

// A stored profile that still matches its pin is used without a request.
Result<Json> fabric_profile(const support::http::Client& client, const std::filesystem::path& game_dir) {
  const std::string relative = profile_relative();
  // A profile that is absent, unreadable or changed falls through to the request, which replaces
  // it.
  if (auto stored = installer::local_json(game_dir, relative); stored && valid_fabric(*stored)) return stored;
  auto fetched = TRY(installer::json(client, profile_url()));
  // Must come before the erase calls, which throw on anything but an object.
  if (!fetched.is_object()) return support::fail("Invalid Fabric profile");
  // The pin covers the profile without its two time members. The stored copy lacks them as well,
  // so the next run can check it as it is.
  fetched.erase("time");
  fetched.erase("releaseTime");
  if (!valid_fabric(fetched)) return support::fail("Fabric profile checksum does not match");
  // Written only after the digest matched, so a wrong answer from the server never replaces the
  // stored profile.
  TRY(installer::write_metadata(game_dir, relative, support::compact(fetched)));
  return fetched;
}

}  // namespace

bool valid_fabric(const Json& profile) {
  try {
    // The digest is taken over the compact text, so line breaks and indentation in the source do
    // not count, but one changed or added value does. A JSON exception on the way counts as no
    // match.
    return support::sha256_hex(support::compact(profile)) == installer::pins().fabric_profile_0_20_1;
  } catch (const Json::exception&) {
    return false;
  }
}

bool use_library(std::string_view path) { return !installer::is_intel_native(path); }

Result<std::string> platform_version() { return platform::macos_version("macOS version could not be determined"); }

Result<std::vector<FileDownload>> game_jobs(const Json& version, const Json& profile) {
  // The platform_version function itself is handed over; its result is not asked for here.
  return jobs_of(installer::version_files(version, ostrale_game_version, profile, platform_version, game_policy()));
}

Result<std::vector<FileDownload>> asset_jobs(const Json& asset_index) {
  const Json* objects = installer::member(asset_index, {"objects"});
  if (!objects || !objects->is_object()) return support::fail("Minecraft asset index is invalid");
  const auto listed = installer::asset_objects(*objects, {.missing_hash = "Chybí metadata: hash",
                                                          .bad_hash = "Invalid Minecraft asset hash",
                                                          .missing_size = "Missing Minecraft asset size"});
  // Several asset names can share one hash. The map keeps the first object for each and sorts by
  // hash; its pointers lead into listed, which must stay alive and unchanged until the jobs are
  // copied.
  std::map<std::string, const installer::Artifact*> by_hash;
  for (const installer::Artifact& object : listed.objects) {
    auto [seen, inserted] = by_hash.emplace(object.digest, &object);
    // Two names with one hash and sizes 10 and 10 give one job; sizes 10 and 12 are an error,
    // because one file cannot have both.
    if (!inserted && seen->second->size != object.size) return support::fail("Inconsistent Minecraft asset size");
  }
  // Comes after the loop, so a size conflict among the objects listed before the fault is reported
  // instead of it.
  if (listed.fault) return support::fail(*listed.fault);
  std::vector<FileDownload> jobs;
  jobs.reserve(by_hash.size());
  for (const auto& [hash, object] : by_hash) jobs.push_back(FileDownload{*object});
  return jobs;
}

support::Status install_game(const support::http::Client& client, const std::filesystem::path& game_dir,
                             bool fabric) {
  installer::phase("Minecraft & Fabric", 2);
  auto version = TRY(version_document(client, game_dir));
  installer::step();
  // The explicit Result gives both branches the same type. Without the loader the second step is
  // still counted, which keeps the phase at its announced two.
  auto profile = TRY(fabric ? fabric_profile(client, game_dir) : Result<Json>(no_fabric_profile()));
  installer::step();

  auto jobs = TRY(game_jobs(version, profile));
  TRY(batch(client, game_dir, "Minecraft & Fabric · libraries", jobs));

  const auto index_file = TRY(installer::asset_index_file(version, game_policy()));
  // The index file is one of the jobs of the batch above, so it can be read only after that batch
  // has succeeded.
  auto index = TRY(installer::local_json(game_dir, index_file.path));
  auto assets = TRY(asset_jobs(index));
  return batch(client, game_dir, "Minecraft · assets", assets);
}
}  // namespace installer::ostrale
