#pragma once
// The synthetic 26.3 world of the hub-managed Ostrale edition: a version document shaped like the vendor's real
// 26.2 one with its id set to 26.3 and every download replaced by a small file of its own, a Fabric 0.20.1
// profile, the vendor's real Java runtime index with a Java 25 manifest of files, folders, executables and
// licence links, an asset index and a mod pack from the mod file host. Everything is served on a loopback HTTPS
// server under the real host names; the pins that accept it are computed here. A request can be held at one path
// (`vendors.hold`) so that a test can interrupt an install there.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/metadata/pins.hpp"
#include "installer/mods/mod_manifest.hpp"
#include "support/json.hpp"
#include "world/https_server.hpp"
#include "world/vendor_world.hpp"

namespace test {

// One file of the world: where it is served and where the installer puts it.
struct OstraleFile {
  std::string url;
  std::string relative;  // below the game folder, or below the runtime folder for runtime files
  std::string bytes;
  bool executable = false;
};

class OstraleWorld {
 public:
  // Builds the fixtures (tools in folder/tools, the runtime root folder/runtime, created by the install) and
  // points the pins, tools and network seams of this process at them.
  explicit OstraleWorld(const std::filesystem::path& folder);
  // The same world served by `server`, beside the files another world serves there: a library at a URL of
  // `beside` has the bytes it has there, so that both worlds install from one server.
  OstraleWorld(const std::filesystem::path& folder, HttpsServer& server, const std::vector<ServedFile>& beside);
  OstraleWorld(const OstraleWorld&) = delete;
  OstraleWorld& operator=(const OstraleWorld&) = delete;

 private:
  std::unique_ptr<HttpsServer> own_vendors_;

 public:
  HttpsServer& vendors;
  TestNetwork network{vendors};

  std::filesystem::path root;       // the runtime root
  std::filesystem::path edition;    // root/ostrale
  std::filesystem::path game_dir;   // root/ostrale/game
  std::filesystem::path sw_vers;
  installer::Pins pins;

  support::Json version;       // the 26.3 version document as served
  support::Json profile;       // the Fabric profile as served (with "time" and "releaseTime")
  support::Json asset_index;
  support::Json java_index;    // the vendor's index with this world's Java 25 entry
  support::Json java_manifest;
  std::string java_manifest_sha1;
  std::vector<OstraleFile> game_files;     // below the game folder (version document, libraries, assets, ...)
  std::vector<OstraleFile> runtime_files;  // below the runtime folder (the manifest's files)
  std::map<std::string, std::string> licence_links;  // link path -> target, below the runtime folder

  installer::ModManifest pack;              // the edition's mod pack (mod file host)
  std::map<std::string, std::string> mods;  // its files by name

  // The runtime folder (edition/java/{manifest sha1}) and its Java home.
  std::filesystem::path runtime_folder() const;
  std::filesystem::path java_home() const;
  // URL host and path of the vendor's Java runtime index.
  static std::string java_index_host();
  std::string java_index_path() const;

  // The asset objects, one per distinct hash (relative paths below the game folder).
  std::vector<const OstraleFile*> asset_objects() const;
  const OstraleFile& file(const std::string& relative) const;
  const OstraleFile& runtime_file(const std::string& relative) const;

  // Serves another body at a file's URL (the file's record is not changed).
  void serve(const OstraleFile& file, const std::string& bytes);
  // Serves the Fabric profile as given.
  void serve_profile(const support::Json& document);
  // Makes `document` the served and pinned version document.
  void serve_version(const support::Json& document);
  // Makes the runtime's bin/java the managed-Java wrapper of the stand-in game (see stand_in_game.hpp).
  void use_java_wrapper(const std::filesystem::path& keep);
  // Serves the runtime manifest (and an index naming it).
  void serve_java_manifest(const support::Json& manifest);

  // Requests to the vendor server, by host and path, since the last clear.
  std::vector<std::string> request_paths() const;
  void clear_log() { vendors.clear_log(); }

  // What a child process needs to install against this world's server.
  void write_child_config(const std::filesystem::path& file) const;
  // In a child process: points the seams at the server a config names; returns the runtime root and the pack.
  static std::pair<std::filesystem::path, installer::ModManifest> apply_child_config(const std::filesystem::path& file);

 private:
  OstraleWorld(const std::filesystem::path& folder, std::unique_ptr<HttpsServer> own, HttpsServer* shared,
               const std::vector<ServedFile>& beside);
  void route(const std::string& url, const std::string& bytes);
  void point_seams();

  Seams seams_;
};
}  // namespace test
