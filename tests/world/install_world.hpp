#pragma once
// Everything an install of the test release from an empty runtime root talks to: the vendor world served on the
// loopback HTTPS server under the real host names (game files, Fabric metadata and Maven, the Java distribution
// API and its archive), a Core API on loopback HTTP with the release record, the client mod pack and its
// artifacts, fake df and sw_vers tools, and the pins of these fixtures. A request can be held at one path
// (`vendors.hold`) so that a test can interrupt an install there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "installer/progress.hpp"
#include "lib/dispatcher.hpp"
#include "platform/app.hpp"
#include "support/json.hpp"
#include "world/archive.hpp"
#include "world/https_server.hpp"
#include "world/vendor_world.hpp"

namespace test {

// The Core API's release record that enables the test release and names `pack_version`.
support::Json enabling_release(const std::string& pack_version);

// An App whose data folder is `data_dir` and whose restart requests are ignored.
platform::App app_with_data_dir(const std::filesystem::path& data_dir);

// Writes a fake `df -Pk` that reports `available` bytes free (whole KiB), or fails when none is given.
void write_fake_df(const std::filesystem::path& script, std::optional<std::uint64_t> available);

class InstallWorld {
 public:
  // Builds the fixtures in `folder` (vendor/ for the reference world, data/ as the empty application data folder)
  // and points every seam of this process at them.
  explicit InstallWorld(const std::filesystem::path& folder);
  InstallWorld(const InstallWorld&) = delete;
  InstallWorld& operator=(const InstallWorld&) = delete;

  VendorWorld vendor;  // the reference installation the served files come from
  HttpsServer vendors;
  TestNetwork network{vendors};
  HttpsServer core{HttpsServer::Mode::plain};
  CoreApiSeam core_api{core};

  std::filesystem::path data_dir;  // the App's data folder
  std::filesystem::path root;      // data_dir/kormeda-runtime, empty until an install
  std::filesystem::path home;      // HOME of the process (no official launcher folder)
  std::filesystem::path df;
  platform::App app;

  installer::ModManifest pack;              // the client mod pack the Core API names
  std::map<std::string, std::string> mods;  // its files by name
  std::string java_archive_sha256;

  // Serves the Java 21 archive with these entries (java_archive_entries' layout) and the release answer naming it.
  void serve_java(const std::vector<ArchiveEntry>& entries);
  // Switches to the test-only pack, whose one file comes from the mod file host instead of the Core API.
  void use_mod_host_pack();
  // Serves `bytes` at a vendor URL (query ignored), recording progress.
  void serve_file(const std::string& url, const std::string& bytes);
  // Serves `document` as the version document (and makes it the pinned one).
  void serve_version(const support::Json& document);
  // Serves an asset index with these objects and a version document naming it.
  void serve_asset_objects(const support::Json& objects);
  // Replaces the release record the Core API answers.
  void serve_release(const support::Json& record);
  void set_free_bytes(std::optional<std::uint64_t> available);

  // URL path of the asset object stored under `key` in the asset index.
  std::string asset_path(const std::string& key) const;
  std::vector<std::string> asset_keys() const;

  // Requests to every host of the vendor server (not the Core API).
  std::size_t vendor_requests() const { return vendors.requests().size(); }
  // Progress phases read when requests arrived at either server, consecutive repeats folded into one.
  std::vector<std::string> phases_seen() const;
  void clear_logs();
  // The progress record as it stood when the first request for host+path arrived.
  std::optional<installer::Progress> progress_at(const std::string& host, const std::string& path) const;

  // What a child process needs to install against this world's servers.
  void write_child_config(const std::filesystem::path& file) const;
  // In a child process: points the seams at the servers a config names. Returns the App to dispatch with.
  static platform::App apply_child_config(const std::filesystem::path& file);

 private:
  Seams seams_;
  void serve_pack();
  void record_phase(const std::string& host, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<std::string> phases_;
  std::map<std::pair<std::string, std::string>, installer::Progress> first_seen_;
};

// Sends one command through the dispatcher and waits for its answer; a missing answer fails the test.
lib::Answer command(const platform::App& app, std::string_view name,
                    const support::Json& args = support::Json::object(),
                    std::chrono::milliseconds wait = std::chrono::seconds(120));
}  // namespace test
