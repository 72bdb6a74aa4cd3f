#include "world/install_world.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>

#include "installer/fetch/net.hpp"
#include "installer/install/java.hpp"
#include "installer/metadata/pins.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "installer/mods/mod_pins.hpp"
#include "installer/progress.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "world/child_world.hpp"
#include "world/temp_dir.hpp"

namespace test {
namespace fs = std::filesystem;
using support::Json;

namespace {
constexpr std::string_view pack_version = "1.4.2";
constexpr std::string_view java_version = "21.0.7";
constexpr std::string_view java_archive_path = "/adoptium/temurin21-binaries/releases/download/jdk-21.0.7+6/jre.tar.gz";
}  // namespace

platform::App app_with_data_dir(const fs::path& data_dir) {
  platform::App app;
  // The path is captured by copy, so the app may outlive the argument.
  app.data_dir = [data_dir]() -> support::Result<fs::path> { return data_dir; };
  app.request_restart = [](fs::path) {};
  return app;
}

Json enabling_release(const std::string& version) {
  return Json{
      {"installationEnabled", true},
      {"release",
       Json{{"fabricVersion", "0.16.14"}, {"javaMajor", 21}, {"minecraftVersion", "1.21.1"}, {"version", version}}}};
}

// Without a value the script reports an error instead of a table. Otherwise the bytes are rounded
// down to 1024-byte blocks: 8589934592 becomes 8388608, and 1023 becomes 0.
void write_fake_df(const fs::path& script, std::optional<std::uint64_t> available) {
  if (!available) {
    write_executable(script, fake_program("", "df: cannot measure", 1));
    return;
  }
  write_executable(script,
                   fake_program("Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/test 99999999999 0 " +
                                    std::to_string(*available / 1024) + " 0% /",
                                ""));
}

InstallWorld::InstallWorld(const fs::path& folder)
    : vendor(folder / "vendor"),
      data_dir(folder / "data"),
      root(data_dir / "kormeda-runtime"),
      home(folder / "home"),
      df(folder / "tools/df"),
      app(app_with_data_dir(data_dir)) {
  fs::create_directories(home);
  // Kept in seams_ so that the settings last beyond this constructor.
  seams_.add(scoped_env("HOME", home.string()));
  seams_.add(scoped_env("JAVA_HOME", std::nullopt));
  vendor.install();
  seams_.add(scoped_mod_pins({}));
  seams_.add(scoped_tool(&platform::ToolPaths::java_home, folder / "tools/no-java-home"));
  seams_.add(scoped_tool(&platform::ToolPaths::df, df));
  set_free_bytes(8589934592);

  for (const auto& file : vendor.served) serve_file(file.url, file.bytes);

  serve_java(java_archive_entries(std::string(java_version)));

  mods = {{"kormeda-client-ui-1.0.0.jar", std::string(5000, 'u')}, {"kormeda-hud-2.1.jar", std::string(3000, 'h')}};
  pack = {std::string(pack_version), "1.21.1", "0.16.14", false, {}};
  for (const auto& [name, content] : mods) {
    const std::string path = "/api/v1/game/artifacts/" + pack.version + "/" + name;
    // The four fields after the name are the path, an absent SHA-512, the SHA-256 and the size;
    // packs from the mod host fill the SHA-512 instead.
    pack.files.push_back({name, path, std::nullopt, support::sha256_hex(content), content.size()});
    core.route("127.0.0.1", path, [this, content, path](const LoggedRequest&) {
      record_phase("127.0.0.1", path);
      return Reply::ok(content);
    });
  }
  serve_pack();
}

// The manifest is turned into text here, so a later change to pack shows only after another call.
// The release record is served along with it to keep both on the same version.
void InstallWorld::serve_pack() {
  core.route("127.0.0.1", "/api/v1/game/modpack", Reply::ok(installer::write_mod_manifest(pack)));
  serve_release(enabling_release(pack.version));
}

// May be called again to swap the Java: the new routes replace the old ones, and the release
// answer gets the new archive's hash and size.
void InstallWorld::serve_java(const std::vector<ArchiveEntry>& entries) {
  const std::string archive = tar_gz(entries);
  java_archive_sha256 = support::sha256_hex(archive);
  serve_file("https://github.com" + std::string(java_archive_path), archive);
  serve_file(
      std::string(installer::java_release_url),
      java_release_answer(java_archive_sha256, "https://github.com" + std::string(java_archive_path), archive.size())
          .dump());
}

// Replaces the pack with a single mod from the mod file host. The plus sign in its file name is
// written as %2B in the manifest URL.
void InstallWorld::use_mod_host_pack() {
  const std::string name = "fabric-api-0.116.1+1.21.1.jar";
  const std::string content(7000, 'f');
  const std::string folder = "https://" + std::string(installer::mod_file_host) + "/data/P7dR8mSH/versions/vtBTVr1F/";
  mods = {{name, content}};
  pack = {std::string(installer::test_pack_version), "1.21.1", "0.16.14", true, {}};
  pack.files.push_back(
      {name, folder + "fabric-api-0.116.1%2B1.21.1.jar", support::sha512_hex(content), std::nullopt, content.size()});
  // The server may log the path with the escape decoded or kept.
  serve_file(folder + name, content);
  serve_file(folder + "fabric-api-0.116.1%2B1.21.1.jar", content);
  serve_pack();
}

// The handler holds its own copy of the bytes but also a pointer to this world, which must
// therefore stay in place while the server can answer.
void InstallWorld::serve_file(const std::string& url, const std::string& bytes) {
  auto [host, path] = host_and_path(url);
  vendors.route(host, path, [this, host, path, bytes](const LoggedRequest&) {
    record_phase(host, path);
    return Reply::ok(bytes);
  });
}

void InstallWorld::serve_release(const Json& record) {
  core.route("127.0.0.1", "/api/v1/game/release", [this, text = record.dump()](const LoggedRequest&) {
    record_phase("127.0.0.1", "/api/v1/game/release");
    return Reply::ok(text);
  });
}

void InstallWorld::set_free_bytes(std::optional<std::uint64_t> available) { write_fake_df(df, available); }

std::vector<std::string> InstallWorld::asset_keys() const {
  Json index = Json::parse(read_file(vendor.files_base / "assets/indexes/17.json"));
  std::vector<std::string> keys;
  for (const auto& [key, object] : index["objects"].items()) keys.push_back(key);
  return keys;
}

std::string InstallWorld::asset_path(const std::string& key) const {
  Json index = Json::parse(read_file(vendor.files_base / "assets/indexes/17.json"));
  const std::string hash = index["objects"][key]["hash"];
  // A hash starting "ab12" gives "/ab/ab12...".
  return "/" + hash.substr(0, 2) + "/" + hash;
}

std::vector<std::string> InstallWorld::phases_seen() const {
  std::lock_guard lock(mutex_);
  return phases_;
}

void InstallWorld::clear_logs() {
  vendors.clear_log();
  core.clear_log();
  std::lock_guard lock(mutex_);
  phases_.clear();
  first_seen_.clear();
}

// Progress is fetched before the lock is taken, so the mutex guards only the two logs. Repeats in
// a row collapse: phases A, A, B, A are kept as A, B, A. For each host and path only the first
// request's progress stays, until clear_logs.
void InstallWorld::record_phase(const std::string& host, const std::string& path) {
  installer::Progress progress = installer::runtime_install_progress();
  std::lock_guard lock(mutex_);
  if (phases_.empty() || phases_.back() != progress.phase) phases_.push_back(progress.phase);
  first_seen_.try_emplace({host, path}, std::move(progress));
}

std::optional<installer::Progress> InstallWorld::progress_at(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = first_seen_.find({host, path});
  if (it == first_seen_.end()) return std::nullopt;
  return it->second;
}

void InstallWorld::serve_version(const Json& document) {
  vendor.accept_version(document);
  vendor.install();
  // Built after accept_version, so that the URL carries the pin as it stands then.
  serve_file("https://piston-meta.mojang.com/v1/packages/" + vendor.pins.version_1_21_1.second + "/1.21.1.json",
             document.dump());
}

void InstallWorld::serve_asset_objects(const Json& objects) {
  const std::string index = Json{{"objects", objects}}.dump();
  Json document = vendor.version;
  // Hash and size must describe the exact index text served below, so they are set before the
  // document itself goes out.
  document["assetIndex"]["sha1"] = support::sha1_hex(index);
  document["assetIndex"]["size"] = index.size();
  serve_file(document["assetIndex"]["url"].get<std::string>(), index);
  serve_version(document);
}

void InstallWorld::write_child_config(const fs::path& file) const {
  write_child_world(file, vendors, vendor.pins, vendor.sw_vers,
                    {{"core", core.origin()},
                     {"df", df.string()},
                     {"java_home", platform::tools().java_home.string()},
                     {"data_dir", data_dir.string()}});
}

// Reads the members write_child_config wrote, so their names must match. The tools are assigned
// outright and nothing restores them.
platform::App InstallWorld::apply_child_config(const fs::path& file) {
  const Json config = apply_child_world(file);
  installer::testing::set_core_api_origin(config["core"].get<std::string>());
  platform::tools().df = config["df"].get<std::string>();
  platform::tools().java_home = config["java_home"].get<std::string>();
  return app_with_data_dir(config["data_dir"].get<std::string>());
}

lib::Answer command(const platform::App& app, std::string_view name, const Json& args, std::chrono::milliseconds wait) {
  // Shared with the callback, because an answer may still come after this function has timed out
  // and returned.
  auto promise = std::make_shared<std::promise<lib::Answer>>();
  auto future = promise->get_future();
  auto answers = std::make_shared<std::atomic<int>>(0);
  const bool handled = lib::dispatch(app, name, args, [promise, answers](lib::Answer answer) {
    // Only the first answer counts; setting a promise twice would throw.
    if (++*answers == 1) promise->set_value(std::move(answer));
  });
  // An unhandled name comes back as an error without failing the test, whereas a timeout does
  // both.
  if (!handled) return support::fail("not handled: " + std::string(name));
  if (future.wait_for(wait) != std::future_status::ready) {
    ADD_FAILURE() << name << " gave no answer";
    return support::fail("no answer");
  }
  return future.get();
}
}  // namespace test
