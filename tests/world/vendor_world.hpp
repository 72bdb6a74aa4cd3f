#pragma once
// A small but consistent vendor world: an installed game below a runtime root (version document, Fabric profile,
// libraries with ARM64 and Intel natives, client, asset index and objects, log configuration, a Java home whose
// bin/java is a script), the pins that accept it, and the vendor URLs every file is served at.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer/launch/launch_plan.hpp"
#include "installer/metadata/pins.hpp"
#include "support/json.hpp"
#include "world/archive.hpp"
#include "world/https_server.hpp"

namespace test {

// One file of the world as a vendor serves it.
struct ServedFile {
  std::string url;
  std::string relative;  // below the files base ("" for documents that are not stored as they are served)
  std::string bytes;
};

class VendorWorld {
 public:
  // Builds the world for `line` in `folder` (runtime root folder/runtime, tools in folder/tools).
  explicit VendorWorld(const std::filesystem::path& folder,
                       installer::PlanLine line = installer::PlanLine::test_release);

  installer::PlanLine line;
  std::string game_version, loader, profile_id;
  std::filesystem::path root;        // runtime root
  std::filesystem::path files_base;  // versions/, libraries/, assets/
  std::filesystem::path game_dir;
  std::filesystem::path java_home;
  std::filesystem::path sw_vers;     // fake tool printing macos_version

  support::Json version;  // the version document as stored
  support::Json profile;  // the Fabric profile as stored (null for line 2)
  installer::Pins pins;   // pins accepting this world
  std::vector<ServedFile> served;

  // Classpath entries a plan of this world lists, in plan order.
  std::vector<std::filesystem::path> expected_classpath;
  std::uint64_t arm64_natives = 0;
  std::uint64_t asset_objects = 0;

  // Sets the pins and the sw_vers tool path of the process to this world's, until the world ends.
  void install() const;
  // Routes every served file on `server` under its vendor host and path.
  void route_all(HttpsServer& server) const;

  // Relative paths below files_base.
  std::string version_relative() const;
  std::string profile_relative() const;
  std::string client_relative() const;

  // Rewrites the stored version document (pins are not updated: call accept_version for that).
  void write_version(const support::Json& document) const;
  // Rewrites the version document and makes its digest the second pin.
  void accept_version(const support::Json& document);
  // Rewrites the Fabric profile as the installer stores it and makes its normalised digest the pin.
  void accept_profile(const support::Json& document);
  // Rewrites the asset index with these objects and accepts the version document that names it.
  void accept_asset_objects(const support::Json& objects);
  // Writes the Fabric profile text as it is (pins unchanged).
  void write_profile_text(const std::string& text) const;
  // Replaces the Java home's release file and bin/java script.
  void write_java(const std::string& release_version_line, const std::string& reported_version) const;
  void write_settings_ram(std::uint32_t ram_mb) const;
  // Rewrites the fake sw_vers: its output and exit status.
  void write_sw_vers(const std::string& output, int status) const;

 private:
  mutable Seams seams_;
};

// The entries of a Temurin-like JRE archive whose bin/java prints `version` (e.g. "21.0.7") as `-version` does.
std::vector<ArchiveEntry> java_archive_entries(const std::string& version, const std::string& top = "jdk-21.0.7+6-jre");

// A Java release API answer naming one package.
support::Json java_release_answer(const std::string& checksum, const std::string& link, std::uint64_t size,
                                  const std::string& name = "OpenJDK21U-jre_aarch64_mac_hotspot_21.0.7_6.tar.gz");

// Serves a Java 21 archive (from java_archive_entries(version)) and the release API answer naming it; returns
// the archive's SHA-256.
std::string route_java(HttpsServer& server, const std::string& version = "21.0.7");

// A vendor document's download entry ({"sha1", "size", "url"}) for `bytes` served at `url`.
support::Json download_object(const std::string& bytes, const std::string& url);

// A shell script that prints `stdout_text` and `stderr_text` (each with a line end, when not empty) and exits with
// `status`.
std::string fake_program(const std::string& stdout_text, const std::string& stderr_text, int status = 0);
// Writes an executable file.
void write_executable(const std::filesystem::path& path, const std::string& content);
}  // namespace test
