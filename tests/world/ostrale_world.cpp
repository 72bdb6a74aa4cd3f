/*
 * Builds a small but consistent game release, with its libraries, assets, Fabric profile, Java
 * runtime and mod pack, and routes all of it on an HTTPS server. Documents refer to one another by
 * digest, so the constructor makes the files first, then the documents naming them, then the pins.
 * The serve methods repeat that chain for a changed document and apply the new pins. The server is
 * either owned or shared with another world, and a child process can be pointed at the same one
 * through a config file.
 */
#include "world/ostrale_world.hpp"

#include <stdexcept>

#include "installer/fetch/net.hpp"
#include "installer/metadata/rules.hpp"
#include "installer/mods/mod_pins.hpp"
#include "platform/tools.hpp"
#include "support/digest.hpp"
#include "world/child_world.hpp"
#include "world/stand_in_game.hpp"
#include "world/temp_dir.hpp"
#include "world/vendor_world.hpp"

namespace test {
namespace fs = std::filesystem;
using support::Json;

namespace {
constexpr std::string_view mod_host = "https://cdn.modrinth.com/data/OstraleA/versions/Wv26Pk31/";

// The name is part of every line, so different names give different bytes and digests. With repeat
// 2 the lines end in "#0" and "#1"; a larger repeat makes a larger file.
std::string content_for(const std::string& name, std::size_t repeat = 6) {
  std::string out;
  for (std::size_t i = 0; i < repeat; ++i) out += name + " · 26.3 #" + std::to_string(i) + "\n";
  return out;
}

// Returns a reference into the given vector, valid only until that vector changes. An unknown path
// throws, with kind used only in the message.
const OstraleFile& file_in(const std::vector<OstraleFile>& files, const std::string& relative, const char* kind) {
  for (const OstraleFile& file : files) {
    if (file.relative == relative) return file;
  }
  throw std::out_of_range(std::string("no ") + kind + " " + relative);
}

Json real_document(const char* name) {
  return Json::parse(read_file(std::string(BRIVEL_VENDOR_DIR "/") + name));
}
}  // namespace

OstraleWorld::OstraleWorld(const fs::path& folder)
    : OstraleWorld(folder, std::make_unique<HttpsServer>(), nullptr, {}) {}

OstraleWorld::OstraleWorld(const fs::path& folder, HttpsServer& server, const std::vector<ServedFile>& beside)
    : OstraleWorld(folder, nullptr, &server, beside) {}

// The two public constructors pass either an owned server or a shared one, never both. vendors is
// bound from own_vendors_ when nothing is shared, so own_vendors_ must be initialized before it.
OstraleWorld::OstraleWorld(const fs::path& folder, std::unique_ptr<HttpsServer> own, HttpsServer* shared,
                           const std::vector<ServedFile>& beside)
    : own_vendors_(std::move(own)),
      vendors(shared ? *shared : *own_vendors_),
      root(folder / "runtime"), edition(root / "ostrale"), game_dir(edition / "game"), sw_vers(folder / "tools/sw_vers") {
  write_executable(sw_vers, fake_program("15.3.1", "", 0));
  pins = installer::built_in_pins();
  // A shared server has one answer per URL. Where the other world already serves a library at this
  // URL, its bytes are reused, so that routing the file again does not break the digests that
  // world has published.
  auto library_bytes = [&beside](const std::string& url, std::string own_bytes) {
    for (const ServedFile& file : beside) {
      if (file.url == url) return file.bytes;
    }
    return own_bytes;
  };

  // The version document: the real 26.2 one, id 26.3, every download a small file of this world.
  version = real_document("mojang-26.2-c75d82e7.json");
  version["id"] = "26.3";
  for (Json& library : version["libraries"]) {
    Json& artifact = library["downloads"]["artifact"];
    // Path and URL are copied out because artifact is a reference to the entry that is replaced
    // below; the path is then put back by hand.
    const std::string path = artifact["path"];
    const std::string url = artifact["url"];
    const std::string bytes = library_bytes(url, content_for(path));
    artifact = download_object(bytes, url);
    artifact["path"] = path;
    game_files.push_back({url, "libraries/" + path, bytes});
  }
  const std::string& client = stand_in_client_jar();
  // The SHA-1 of the content is part of the URL, so new bytes also mean a new address.
  const std::string client_url = "https://piston-data.mojang.com/v1/objects/" + support::sha1_hex(client) + "/client.jar";
  version["downloads"]["client"] = download_object(client, client_url);
  game_files.push_back({client_url, "versions/26.3/26.3.jar", client});

  const std::string log = "<Configuration status=\"WARN\"><Appenders/></Configuration>\n";
  const std::string log_url = "https://piston-data.mojang.com/v1/objects/" + support::sha1_hex(log) + "/client-1.21.2.xml";
  Json log_file = download_object(log, log_url);
  log_file["id"] = "client-1.21.2.xml";
  version["logging"]["client"]["file"] = log_file;
  game_files.push_back({log_url, "assets/log_configs/client-1.21.2.xml", log});

  Json objects = Json::object();
  for (const char* name : {"icons/icon_16x16.png", "minecraft/sounds/ambient/cave/cave1.ogg", "pack.mcmeta",
                           "minecraft/lang/cs_cz.json", "minecraft/textures/block/stone.png"}) {
    const std::string bytes = content_for(name, 30);
    const std::string hash = support::sha1_hex(bytes);
    objects[name] = Json{{"hash", hash}, {"size", bytes.size()}};
    // Objects are stored and served under the first two characters of their hash, so the same
    // bucket string completes both the URL and the relative path.
    const std::string bucket = hash.substr(0, 2) + "/" + hash;
    game_files.push_back({"https://resources.download.minecraft.net/" + bucket, "assets/objects/" + bucket, bytes});
  }
  // Two names of one object: fetched once.
  objects["minecraft/lang/cs_cz_copy.json"] = objects["minecraft/lang/cs_cz.json"];
  // The index now lists six names for five objects, and game_files has only the five. It must be
  // complete here, because its text gives the SHA-1 and size that the version document quotes.
  asset_index = Json{{"objects", objects}};
  const std::string index = asset_index.dump();
  const std::string index_url = "https://piston-meta.mojang.com/v1/packages/" + support::sha1_hex(index) + "/32.json";
  Json index_object = download_object(index, index_url);
  index_object["id"] = "32";
  index_object["totalSize"] = 4321;
  version["assetIndex"] = index_object;
  game_files.push_back({index_url, "assets/indexes/32.json", index});

  // The Fabric profile as Fabric's metadata service answers it.
  Json fabric_libraries = Json::array();
  // Adds one library to both the profile and the served files and returns its SHA-256, which is
  // kept only for the loader, as its pin. A coordinate that cannot be turned into a path throws,
  // since that is an error in the fixture itself.
  auto fabric_library = [&](const std::string& name, bool with_size) {
    auto relative = installer::coordinate(name);
    if (!relative) throw std::runtime_error("fixture coordinate " + name);
    const std::string bytes = library_bytes("https://maven.fabricmc.net/" + *relative, content_for(name, 20));
    Json entry{{"name", name}, {"url", "https://maven.fabricmc.net/"}, {"sha1", support::sha1_hex(bytes)},
               {"sha256", support::sha256_hex(bytes)}};
    if (with_size) entry["size"] = bytes.size();
    game_files.push_back({"https://maven.fabricmc.net/" + *relative, "libraries/" + *relative, bytes});
    fabric_libraries.push_back(entry);
    return support::sha256_hex(bytes);
  };
  fabric_library("net.fabricmc:sponge-mixin:0.16.5+mixin.0.8.7", true);
  // This entry has no size, so the profile holds libraries both with and without one.
  fabric_library("org.ow2.asm:asm:9.9", false);
  fabric_library("net.fabricmc:intermediary:26.3", true);
  pins.fabric_loader_0_20_1 = fabric_library("net.fabricmc:fabric-loader:0.20.1", true);
  profile = Json{{"arguments", {{"game", Json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
                 {"id", "fabric-loader-0.20.1-26.3"},
                 {"inheritsFrom", "26.3"},
                 {"libraries", fabric_libraries},
                 {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                 {"releaseTime", "2026-03-02T10:11:12+0000"},
                 {"time", "2026-03-02T10:11:12+0000"},
                 {"type", "release"}};

  // The Java 25 runtime: files, folders, executables and licence links.
  const std::string home = "jre.bundle/Contents/Home/";
  Json files = Json::object();
  for (const char* folder_path : {"jre.bundle", "jre.bundle/Contents", "jre.bundle/Contents/Home",
                                  "jre.bundle/Contents/Home/bin", "jre.bundle/Contents/Home/lib",
                                  "jre.bundle/Contents/Home/legal", "jre.bundle/Contents/Home/legal/java.base",
                                  "jre.bundle/Contents/Home/legal/java.sql", "jre.bundle/Contents/Home/legal/jdk.jfr"}) {
    files[folder_path] = Json{{"type", "directory"}};
  }
  // Records a runtime file in the manifest and in runtime_files. The manifest also offers an lzma
  // download, but only the raw URL is routed by this world, so an install has to choose raw.
  auto runtime = [&](const std::string& relative, const std::string& bytes, bool executable) {
    const std::string url = "https://piston-data.mojang.com/v1/objects/" + support::sha1_hex(bytes) + "/" +
                            fs::path(relative).filename().string();
    Json entry{{"downloads", {{"raw", download_object(bytes, url)},
                              {"lzma", {{"sha1", std::string(40, '0')}, {"size", 1}, {"url", url + ".lzma"}}}}},
               {"executable", executable},
               {"type", "file"}};
    files[relative] = entry;
    runtime_files.push_back({url, relative, bytes, executable});
  };
  runtime(home + "bin/java", fake_program("", "openjdk version \"25.0.1\" 2025-10-21"), true);
  runtime(home + "bin/keytool", "#!/bin/sh\nexit 0\n", true);
  runtime(home + "release", "IMPLEMENTOR=\"Mojang\"\nJAVA_VERSION=\"25.0.1\"\n", false);
  runtime(home + "lib/modules", content_for("modules", 400), false);
  runtime(home + "lib/libjli.dylib", content_for("libjli", 50), false);
  runtime("jre.bundle/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n", false);
  runtime(home + "legal/java.base/LICENSE", "GNU General Public License, version 2\n", false);
  runtime(home + "legal/java.base/ASSEMBLY_EXCEPTION", "Classpath exception\n", false);
  // Targets are relative to the folder of the link: "../java.base/LICENSE" seen from
  // legal/java.sql leads to legal/java.base/LICENSE, which is written above.
  for (auto [link, target] : {std::pair{"legal/java.sql/LICENSE", "../java.base/LICENSE"},
                              std::pair{"legal/java.sql/ASSEMBLY_EXCEPTION", "../java.base/ASSEMBLY_EXCEPTION"},
                              std::pair{"legal/jdk.jfr/LICENSE", "../java.base/LICENSE"}}) {
    files[home + link] = Json{{"target", target}, {"type", "link"}};
    licence_links[home + link] = target;
  }
  // Loaded before serve_java_manifest runs, because that method replaces a single entry in this
  // index and serves the rest as it was read.
  java_index = real_document("mojang-java-runtime-all.json");

  for (const OstraleFile& file : game_files) route(file.url, file.bytes);
  for (const OstraleFile& file : runtime_files) route(file.url, file.bytes);
  serve_version(version);
  serve_profile(profile);
  serve_java_manifest(Json{{"files", files}});

  for (const char* name : {"ostrale-map-0.3.1.jar", "ostrale-tweaks-1.2.0.jar"}) {
    const std::string bytes = content_for(name, 30);
    mods[name] = bytes;
    pack.files.push_back({name, std::string(mod_host) + name, std::nullopt, support::sha256_hex(bytes), bytes.size()});
    route(std::string(mod_host) + name, bytes);
  }
  pack.version = "1.0.4";
  pack.minecraft_version = "26.3";
  pack.fabric_version = "0.20.1";
  // Comes last so that the pins applied here include the loader, version and profile digests
  // worked out above.
  point_seams();
}

void OstraleWorld::point_seams() {
  seams_.add(scoped_pins(pins));
  seams_.add(scoped_mod_pins({}));
  seams_.add(scoped_tool(&platform::ToolPaths::sw_vers, sw_vers));
}

// The folder is named after the manifest's SHA-1, so this path and java_home change whenever
// another manifest is served. Ask for them again after use_java_wrapper.
fs::path OstraleWorld::runtime_folder() const { return edition / "java" / java_manifest_sha1; }
fs::path OstraleWorld::java_home() const { return runtime_folder() / "jre.bundle/Contents/Home"; }
std::string OstraleWorld::java_index_host() { return "launchermeta.mojang.com"; }
std::string OstraleWorld::java_index_path() const {
  return "/v1/products/java-runtime/" + pins.java_runtime_index + "/all.json";
}

// The pointers lead into game_files and hold only while that vector is unchanged. An object with
// two names in the index appears once.
std::vector<const OstraleFile*> OstraleWorld::asset_objects() const {
  std::vector<const OstraleFile*> objects;
  for (const OstraleFile& file : game_files) {
    if (file.relative.starts_with("assets/objects/")) objects.push_back(&file);
  }
  return objects;
}

const OstraleFile& OstraleWorld::file(const std::string& relative) const {
  return file_in(game_files, relative, "game file");
}

const OstraleFile& OstraleWorld::runtime_file(const std::string& relative) const {
  return file_in(runtime_files, relative, "runtime file");
}

// Changes only the answer at the file's URL. The record in game_files and the published digests
// stay, so different bytes no longer match what the documents promise.
void OstraleWorld::serve(const OstraleFile& file, const std::string& bytes) { route(file.url, bytes); }

void OstraleWorld::serve_profile(const Json& document) {
  profile = document;
  Json stored = document;
  // The pin is taken without the two time fields, so profiles that differ only in those share one
  // pin, though the reply still contains them. A document that is not an object leaves the
  // previous pin in force.
  if (stored.is_object()) {
    stored.erase("time");
    stored.erase("releaseTime");
    pins.fabric_profile_0_20_1 = support::sha256_hex(stored.dump());
  }
  route("https://meta.fabricmc.net/v2/versions/loader/26.3/0.20.1/profile/json", document.dump());
  seams_.add(scoped_pins(pins));
}

void OstraleWorld::serve_version(const Json& document) {
  version = document;
  const std::string bytes = document.dump();
  // Two revisions are pinned: the first digest belongs to a text that is not served here, the
  // second to this document, and the URL is built from the second.
  pins.version_26_3 = {support::sha1_hex("another published revision of 26.3"), support::sha1_hex(bytes)};
  route("https://piston-meta.mojang.com/v1/packages/" + pins.version_26_3.second + "/26.3.json", bytes);
  seams_.add(scoped_pins(pins));
}

// Swaps the java executable for a wrapper script. Its digest, size and URL go into a copy of the
// manifest, and serving that copy gives the manifest a new SHA-1, and so the runtime a new folder.
void OstraleWorld::use_java_wrapper(const fs::path& keep) {
  const std::string relative = "jre.bundle/Contents/Home/bin/java";
  const std::string bytes = java_wrapper_script(keep);
  const std::string url = "https://piston-data.mojang.com/v1/objects/" + support::sha1_hex(bytes) + "/java";
  Json manifest = java_manifest;
  manifest["files"][relative]["downloads"]["raw"] = download_object(bytes, url);
  // Keeps runtime_file in step with the manifest, so a lookup of bin/java returns the wrapper's
  // bytes and URL.
  for (OstraleFile& file : runtime_files) {
    if (file.relative == relative) file = {url, relative, bytes, true};
  }
  route(url, bytes);
  serve_java_manifest(manifest);
}

// Works upwards from the content: the manifest's text gives its SHA-1, that gives its URL, and the
// index entry quotes both. The index is served last because its text includes that entry; its own
// path comes from a pin and does not change with its content.
void OstraleWorld::serve_java_manifest(const Json& manifest) {
  java_manifest = manifest;
  const std::string bytes = manifest.dump();
  java_manifest_sha1 = support::sha1_hex(bytes);
  const std::string url = "https://piston-meta.mojang.com/v1/packages/" + java_manifest_sha1 + "/manifest.json";
  route(url, bytes);
  java_index["mac-os-arm64"]["java-runtime-epsilon"] =
      Json::array({Json{{"availability", {{"group", 8179}, {"progress", 100}}},
                        {"manifest", download_object(bytes, url)},
                        {"version", {{"name", "25.0.1"}, {"released", "2025-12-10T14:24:00+00:00"}}}}});
  route("https://" + java_index_host() + java_index_path(), java_index.dump());
}

std::vector<std::string> OstraleWorld::request_paths() const {
  std::vector<std::string> paths;
  // Host and path are joined without a scheme, as in "launchermeta.mojang.com/v1/products/...", so
  // expected values must be written the same way.
  for (const LoggedRequest& request : vendors.requests()) paths.push_back(request.host + request.path);
  return paths;
}

void OstraleWorld::route(const std::string& url, const std::string& bytes) { vendors.route_url(url, Reply::ok(bytes)); }

// The pack travels as manifest text inside the config, so the child rebuilds it from the file
// alone.
void OstraleWorld::write_child_config(const fs::path& file) const {
  write_child_world(file, vendors, pins, sw_vers,
                    {{"root", root.string()}, {"pack", installer::write_mod_manifest(pack)}});
}

std::pair<fs::path, installer::ModManifest> OstraleWorld::apply_child_config(const fs::path& file) {
  const Json config = apply_child_world(file);
  auto pack = installer::parse_mod_manifest(config["pack"].get<std::string>());
  // A pack that does not parse means the config is unusable, so the child stops with the parser's
  // message instead of installing something else.
  if (!pack) throw std::runtime_error(pack.error());
  return {config["root"].get<std::string>(), *pack};
}
}  // namespace test
