/*
 * Builds a small game installation on disk along with the vendor replies and pins that match it.
 * The constructor sends each library, asset and other download through Builder, which writes the
 * file and records its URL, then assembles the version document and, for a Fabric line, the
 * profile. The accept functions replace a document and its pin together. A test calls install to
 * put the pins in force and route_all to serve the recorded files; both take the state of that
 * moment, so changes made later need another call.
 */
#include "world/vendor_world.hpp"

#include <map>
#include <stdexcept>

#include "installer/metadata/profile_digest.hpp"
#include "installer/metadata/rules.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "world/stand_in_game.hpp"
#include "world/temp_dir.hpp"

namespace test {
namespace {
namespace fs = std::filesystem;
using support::Json;

constexpr std::string_view libraries_host = "https://libraries.minecraft.net/";
constexpr std::string_view fabric_maven = "https://maven.fabricmc.net/";

// Distinct, deterministic file content.
std::string content_for(const std::string& name, std::size_t repeat = 40) {
  // Every line carries the name, so different names give different bytes and digests. For example,
  // "a" repeated twice gives "a #0" and "a #1", each ending in a newline.
  std::string out;
  for (std::size_t i = 0; i < repeat; ++i) out += name + " #" + std::to_string(i) + "\n";
  return out;
}

Json osx_rule() { return Json::array({Json{{"action", "allow"}, {"os", Json{{"name", "osx"}}}}}); }
Json linux_rule() { return Json::array({Json{{"action", "allow"}, {"os", Json{{"name", "linux"}}}}}); }

// Adds files to the world it refers to. Classpath entries are appended as the calls come, so the
// order of the calls is the expected classpath order.
class Builder {
 public:
  explicit Builder(VendorWorld& world) : w_(world) {}

  void file(const std::string& relative, const std::string& bytes, const std::string& url) {
    // The same bytes go to disk and into the served list, so an installed file and its download
    // agree.
    write_file(w_.files_base / relative, bytes);
    w_.served.push_back({url, relative, bytes});
  }

  // Returns the library's entry for the version document. The file is written and served even when
  // `on_classpath` is false; the flag only decides whether the classpath expects it.
  Json game_library(const std::string& name, Json rules, bool on_classpath) {
    // The result holds a value here, since installer_coordinate throws for a name the installer
    // cannot turn into a path.
    const std::string path = *installer_coordinate(name);
    const std::string bytes = content_for(name);
    const std::string url = std::string(libraries_host) + path;
    Json entry{{"downloads", Json{{"artifact", download_object(bytes, url)}}}, {"name", name}};
    entry["downloads"]["artifact"]["path"] = path;
    // A null `rules` leaves the key out altogether, which is how the unconditional libraries are
    // made.
    if (!rules.is_null()) entry["rules"] = std::move(rules);
    file("libraries/" + path, bytes, url);
    if (on_classpath) w_.expected_classpath.push_back(w_.files_base / ("libraries/" + path));
    // Goes by the end of the file name, so natives-macos without the arm64 suffix are not counted.
    // The constructor's list adds two: lwjgl and lwjgl-glfw.
    if (path.ends_with("-natives-macos-arm64.jar")) ++w_.arm64_natives;
    return entry;
  }

  // digest: "sha1", "sha256" or "" (none: the pins must name it).
  Json fabric_library(const std::string& name, const std::string& digest) {
    const std::string path = *installer_coordinate(name);
    const std::string bytes = content_for(name, 60);
    const std::string url = std::string(fabric_maven) + path;
    Json entry{{"name", name}, {"url", std::string(fabric_maven)}};
    if (digest == "sha1") entry["sha1"] = support::sha1_hex(bytes);
    if (digest == "sha256") entry["sha256"] = support::sha256_hex(bytes);
    // An entry without a digest has no size either, so the document itself says nothing about the
    // file's content.
    if (!digest.empty()) entry["size"] = bytes.size();
    file("libraries/" + path, bytes, url);
    // The checksum file beside the library is served only. Its empty relative path marks that it
    // has no place in the game folder.
    w_.served.push_back({url + ".sha1", "", support::sha1_hex(bytes)});
    w_.expected_classpath.push_back(w_.files_base / ("libraries/" + path));
    sha256_by_name[name] = support::sha256_hex(bytes);
    return entry;
  }

  // SHA-256 of each Fabric library by its full Maven name. The constructor reads it once the
  // libraries exist, to fill the pins of those whose entries name no digest.
  std::map<std::string, std::string> sha256_by_name;

 private:
  // A bad name is a mistake in the fixture, so it stops the test with the name and reason instead
  // of being passed on.
  static support::Result<std::string> installer_coordinate(const std::string& name) {
    auto path = installer::coordinate(name);
    if (!path) throw std::runtime_error("fixture coordinate " + name + ": " + path.error());
    return path;
  }
  VendorWorld& w_;
};
}  // namespace

std::string fake_program(const std::string& stdout_text, const std::string& stderr_text, int status) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    // A quote inside single quotes has to close them, add an escaped quote and open them again:
    // it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string script = "#!/bin/sh\n";
  // Empty text prints nothing at all, not even the newline that printf would add.
  if (!stdout_text.empty()) script += "printf '%s\\n' " + quoted(stdout_text) + "\n";
  if (!stderr_text.empty()) script += "printf '%s\\n' " + quoted(stderr_text) + " >&2\n";
  return script + "exit " + std::to_string(status) + "\n";
}

void write_executable(const fs::path& path, const std::string& content) {
  write_file(path, content);
  // Mode 0755: all rights for the owner, read and execute for everyone else.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// The order of the steps matters: the paths come first because all writes use them, the libraries
// come before the pins taken from their digests, and the version is accepted only after the pins
// have been loaded.
VendorWorld::VendorWorld(const fs::path& folder, installer::PlanLine plan_line) : line(plan_line) {
  const bool fabric = line != installer::PlanLine::vanilla;
  const bool test_release = line == installer::PlanLine::test_release;
  game_version = test_release ? "1.21.1" : "26.3";
  loader = test_release ? "0.16.14" : (fabric ? "0.20.1" : "");
  // The test release gives "fabric-loader-0.16.14-1.21.1" and the other Fabric line
  // "fabric-loader-0.20.1-26.3". Without Fabric, the loader and the profile id stay empty.
  profile_id = fabric ? "fabric-loader-" + loader + "-" + game_version : "";
  root = folder / "runtime";
  files_base = root / "game";
  game_dir = files_base;
  java_home = root / (test_release ? "java/temurin-21/Contents/Home" : "java/runtime-25/Contents/Home");
  sw_vers = folder / "tools/sw_vers";
  fs::create_directories(files_base);
  write_sw_vers("14.5", 0);
  write_java(test_release ? "JAVA_VERSION=\"21.0.7\"" : "JAVA_VERSION=\"25.0.1\"",
             test_release ? "21.0.7" : "25.0.1");

  Builder b(*this);
  // Fabric libraries come first on the classpath.
  Json fabric_libraries = Json::array();
  if (fabric) {
    // The libraries cover each way of naming a digest: SHA-1, SHA-256, and none for the loader and
    // the intermediary, whose digests come from the pins.
    fabric_libraries.push_back(b.fabric_library("org.ow2.asm:asm:9.8", "sha1"));
    fabric_libraries.push_back(b.fabric_library("net.fabricmc:sponge-mixin:0.15.5+mixin.0.8.7", "sha256"));
    if (test_release) fabric_libraries.push_back(b.fabric_library("net.fabricmc:intermediary:1.21.1", ""));
    fabric_libraries.push_back(b.fabric_library("net.fabricmc:fabric-loader:" + loader, ""));
  }

  Json libraries = Json::array();
  libraries.push_back(b.game_library("com.mojang:brigadier:1.3.10", nullptr, true));
  libraries.push_back(b.game_library("ca.weblite:java-objc-bridge:1.1", osx_rule(), true));
  libraries.push_back(b.game_library("org.lwjgl:lwjgl:3.3.3", nullptr, true));
  // Neither this library nor the plain macOS natives after it are expected on the classpath,
  // although the latter carry the same osx rule as the arm64 ones.
  libraries.push_back(b.game_library("org.lwjgl:lwjgl:3.3.3:natives-linux", linux_rule(), false));
  libraries.push_back(b.game_library("org.lwjgl:lwjgl:3.3.3:natives-macos", osx_rule(), false));
  libraries.push_back(b.game_library("org.lwjgl:lwjgl:3.3.3:natives-macos-arm64", osx_rule(), true));
  libraries.push_back(b.game_library("org.lwjgl:lwjgl-glfw:3.3.3:natives-macos-arm64", osx_rule(), true));

  const std::string& client = stand_in_client_jar();
  const std::string client_sha1 = support::sha1_hex(client);
  b.file(client_relative(), client, "https://piston-data.mojang.com/v1/objects/" + client_sha1 + "/client.jar");
  // Added after all the libraries, so the client jar is the last entry of the expected classpath.
  expected_classpath.push_back(files_base / client_relative());

  Json objects = Json::object();
  for (const char* name : {"icons/icon_16x16.png", "minecraft/sounds/ambient/cave/cave1.ogg", "pack.mcmeta",
                           "minecraft/lang/cs_cz.json"}) {
    const std::string bytes = content_for(name, 25);
    const std::string hash = support::sha1_hex(bytes);
    objects[name] = Json{{"hash", hash}, {"size", bytes.size()}};
    // An object is stored under its hash, in a folder named by the first two digits: a hash
    // starting with ab12 goes to assets/objects/ab/ab12 and so on.
    b.file("assets/objects/" + hash.substr(0, 2) + "/" + hash, bytes,
           "https://resources.download.minecraft.net/" + hash.substr(0, 2) + "/" + hash);
  }
  asset_objects = objects.size();
  // Serialised once, so that the hash, the size, the URL and the file all describe the same bytes.
  const std::string index = Json{{"objects", objects}}.dump();
  const std::string index_sha1 = support::sha1_hex(index);
  const std::string index_url = "https://piston-meta.mojang.com/v1/packages/" + index_sha1 + "/17.json";
  b.file("assets/indexes/17.json", index, index_url);

  const std::string log_config = "<Configuration status=\"WARN\"><Appenders/></Configuration>\n";
  const std::string log_sha1 = support::sha1_hex(log_config);
  const std::string log_url = "https://piston-data.mojang.com/v1/objects/" + log_sha1 + "/client-1.12.xml";
  b.file("assets/log_configs/client-1.12.xml", log_config, log_url);

  // download_object gives the digest, size and URL; the id is added here because only some
  // downloads have one. It matches the file name 17.json and the "assets" value below.
  Json asset_index = download_object(index, index_url);
  asset_index["id"] = "17";
  asset_index["totalSize"] = 1234;
  Json log_file = download_object(log_config, log_url);
  log_file["id"] = "client-1.12.xml";

  // The arguments mix plain strings with conditional entries that depend on a feature, a system or
  // an architecture. Their values come both as a single string and as an array, so a reader of
  // this document meets both forms.
  version = Json{
      {"arguments",
       Json{{"game", Json::array({"--username", "${auth_player_name}", "--gameDir", "${game_directory}",
                                  "--accessToken", "${auth_access_token}",
                                  Json{{"rules", Json::array({Json{{"action", "allow"},
                                                                   {"features", Json{{"is_demo_user", true}}}}})},
                                       {"value", "--demo"}}})},
            {"jvm", Json::array({Json{{"rules", osx_rule()}, {"value", Json::array({"-XstartOnFirstThread"})}},
                                 Json{{"rules", Json::array({Json{{"action", "allow"},
                                                                  {"os", Json{{"arch", "x86"}}}}})},
                                      {"value", "-Xss1M"}},
                                 "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"})}}},
      {"assetIndex", asset_index},
      {"assets", "17"},
      {"downloads", Json{{"client", download_object(client, "https://piston-data.mojang.com/v1/objects/" +
                                                                client_sha1 + "/client.jar")}}},
      {"id", game_version},
      {"javaVersion", Json{{"component", "java-runtime-delta"}, {"majorVersion", test_release ? 21 : 25}}},
      {"libraries", libraries},
      {"logging", Json{{"client", Json{{"argument", "-Dlog4j.configurationFile=${path}"},
                                       {"file", log_file},
                                       {"type", "log4j2-xml"}}}}},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"releaseTime", "2024-08-08T12:24:45+00:00"},
      {"time", "2024-08-08T12:24:45+00:00"},
      {"type", "release"},
  };

  // Starts from the built-in pins and replaces only those whose file this world has made.
  pins = installer::built_in_pins();
  for (auto [name, pin] : {std::pair{"net.fabricmc:fabric-loader:0.16.14", &pins.fabric_loader_0_16_14},
                           std::pair{"net.fabricmc:fabric-loader:0.20.1", &pins.fabric_loader_0_20_1},
                           std::pair{"net.fabricmc:intermediary:1.21.1", &pins.intermediary_1_21_1}}) {
    // A library that was not built keeps its built-in pin. The test release, for instance,
    // replaces the 0.16.14 loader and the intermediary but not the 0.20.1 loader.
    if (b.sha256_by_name.contains(name)) *pin = b.sha256_by_name[name];
  }
  // Must follow the loading of the built-in pins, which would otherwise overwrite the version
  // digest set here.
  accept_version(version);

  if (fabric) {
    profile = Json{
        {"arguments", Json{{"game", Json::array()},
                           {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}}},
        {"id", profile_id},
        {"inheritsFrom", game_version},
        {"libraries", fabric_libraries},
        {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
        {"releaseTime", "2025-04-19T11:52:19+0000"},
        {"time", "2025-04-19T11:52:19+0000"},
        {"type", "release"},
    };
    accept_profile(profile);
    // Served without indentation, while accept_profile stores the same document indented. This
    // reply is recorded once; a later accept_profile changes the file and the pin but not the
    // reply.
    served.push_back({"https://meta.fabricmc.net/v2/versions/loader/" + game_version + "/" + loader + "/profile/json",
                      "", profile.dump()});
  }

  if (test_release) {
    // Only the test release starts with a record of an installed release; its versions repeat the
    // ones chosen at the top of the constructor.
    write_file(root / "installed-release.json",
               support::OrderedJson{{"fabricVersion", "0.16.14"},
                                    {"javaMajor", 21},
                                    {"launchEnabled", false},
                                    {"minecraftVersion", "1.21.1"},
                                    {"platform", "macos-aarch64"},
                                    {"version", "test-1.21.1-fabric-0.16.14"}}
                   .dump(2));
  }
}

void VendorWorld::install() const {
  // The pins are passed by value, so an accept call made afterwards changes this world's copy and
  // not the ones in force. The guards last as long as `seams_` holds them.
  seams_.add(scoped_pins(pins));
  seams_.add(scoped_tool(&platform::ToolPaths::sw_vers, sw_vers));
}

void VendorWorld::route_all(HttpsServer& server) const {
  for (const auto& file : served) server.route_url(file.url, Reply::ok(file.bytes));
}

std::string VendorWorld::version_relative() const {
  return "versions/" + game_version + "/" + game_version + ".json";
}
std::string VendorWorld::profile_relative() const { return "versions/" + profile_id + "/" + profile_id + ".json"; }
std::string VendorWorld::client_relative() const {
  return "versions/" + game_version + "/" + game_version + ".jar";
}

// Changes the file alone. Pin and served reply stay, so a test can leave a version document on
// disk that differs from the pinned one.
void VendorWorld::write_version(const Json& document) const {
  write_file(files_base / version_relative(), document.dump());
}

void VendorWorld::accept_version(const Json& document) {
  version = document;
  const std::string bytes = document.dump();
  write_version(document);
  const std::string sha1 = support::sha1_hex(bytes);
  // Picks the pin by the world's line and replaces only its second part, the SHA-1 of the
  // serialised document.
  auto& version_pins = line == installer::PlanLine::test_release ? pins.version_1_21_1 : pins.version_26_3;
  version_pins.second = sha1;
  // The URL contains the digest, so the new document gets a new address. The old entry is found by
  // its relative path and dropped, which leaves one version document in the served list.
  std::erase_if(served, [&](const ServedFile& f) { return f.relative == version_relative(); });
  served.push_back({"https://piston-meta.mojang.com/v1/packages/" + sha1 + "/" + game_version + ".json",
                    version_relative(), bytes});
}

void VendorWorld::accept_profile(const Json& document) {
  profile = document;
  // Stored as the installer writes it: sorted keys, two-space indent.
  const std::string stored = document.dump(2);
  write_profile_text(stored);
  // The digest comes from the installer's own normalising function, so it need not equal the
  // SHA-256 of the stored bytes.
  const std::string digest = *installer::normalised_profile_sha256(stored);
  (line == installer::PlanLine::test_release ? pins.fabric_profile_0_16_14 : pins.fabric_profile_0_20_1) = digest;
}

// Replaces the index on disk and carries its new digest and size into the version document, whose
// own digest then changes and is pinned again by accept_version. The object files themselves are
// not written here.
void VendorWorld::accept_asset_objects(const Json& objects) {
  const std::string index = Json{{"objects", objects}}.dump();
  write_file(files_base / "assets/indexes/17.json", index);
  // Works on a copy, since accept_version assigns its argument to `version`.
  Json document = version;
  document["assetIndex"]["sha1"] = support::sha1_hex(index);
  document["assetIndex"]["size"] = index.size();
  accept_version(document);
  asset_objects = objects.size();
}

void VendorWorld::write_profile_text(const std::string& text) const { write_file(files_base / profile_relative(), text); }

// The release file and the program's answer are given separately, so a test can make them
// disagree. The program answers on standard error, where a real java prints its version.
void VendorWorld::write_java(const std::string& release_version_line, const std::string& reported_version) const {
  write_file(java_home / "release", "IMPLEMENTOR=\"Eclipse Adoptium\"\n" + release_version_line + "\n");
  write_executable(java_home / "bin/java",
                   fake_program("", "openjdk version \"" + reported_version + "\" 2025-04-15 LTS"));
}

void VendorWorld::write_settings_ram(std::uint32_t ram_mb) const {
  write_file(root / "settings.json", "{\n  \"ramMb\": " + std::to_string(ram_mb) + "\n}");
}

// A status other than zero makes the tool fail, even if it also prints an output.
void VendorWorld::write_sw_vers(const std::string& output, int status) const {
  write_executable(sw_vers, fake_program(output, "", status));
}

Json download_object(const std::string& bytes, const std::string& url) {
  return Json{{"sha1", support::sha1_hex(bytes)}, {"size", bytes.size()}, {"url", url}};
}

std::vector<ArchiveEntry> java_archive_entries(const std::string& version, const std::string& top) {
  using T = ArchiveEntry::Type;
  const std::string home = top + "/Contents/Home";
  // The listed folders come before their contents. Those below legal have no entry of their own,
  // so unpacking has to create them from the file paths. The link's target is relative to its own
  // folder: from legal/java.desktop it leads to legal/java.base/LICENSE.
  return {
      {T::folder, top + "/", "", "", 0755},
      {T::folder, top + "/Contents/", "", "", 0755},
      {T::file, top + "/Contents/Info.plist", "<plist/>\n", "", 0644},
      {T::folder, home + "/", "", "", 0755},
      {T::file, home + "/release", "JAVA_VERSION=\"" + version + "\"\n", "", 0644},
      {T::folder, home + "/bin/", "", "", 0755},
      {T::file, home + "/bin/java", fake_program("", "openjdk version \"" + version + "\" 2025-04-15 LTS"), "", 0755},
      {T::file, home + "/legal/java.base/LICENSE", "license text\n", "", 0644},
      {T::symlink, home + "/legal/java.desktop/LICENSE", "", "../java.base/LICENSE", 0777},
  };
}

std::string route_java(HttpsServer& server, const std::string& version) {
  // Packed once, because the checksum and size in the release answer must describe exactly the
  // bytes served at the download path.
  const std::string archive = tar_gz(java_archive_entries(version));
  const std::string checksum = support::sha256_hex(archive);
  const std::string path = "/adoptium/temurin21-binaries/releases/download/jdk-" + version + "/jre.tar.gz";
  server.route("github.com", path, Reply::ok(archive));
  server.route("api.adoptium.net", "/v3/assets/latest/21/hotspot",
               Reply::ok(java_release_answer(checksum, "https://github.com" + path, archive.size()).dump()));
  return checksum;
}

Json java_release_answer(const std::string& checksum, const std::string& link, std::uint64_t size,
                         const std::string& name) {
  // The answer is an array with one release. Only the package's checksum, link, name and size
  // vary; the release name stays the same whatever version route_java was given.
  return Json::array({Json{{"binary", Json{{"architecture", "aarch64"},
                                           {"image_type", "jre"},
                                           {"os", "mac"},
                                           {"package", Json{{"checksum", checksum},
                                                            {"link", link},
                                                            {"name", name},
                                                            {"size", size}}}}},
                           {"release_name", "jdk-21.0.7+6"},
                           {"vendor", "eclipse"}}});
}
}  // namespace test
