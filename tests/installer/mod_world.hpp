#pragma once
// Small mod pack worlds for the mod file, pack and recovery suites: entries with real digests, folder trees
// written from maps and read back into maps.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "installer/mods/mod_manifest.hpp"
#include "installer/mods/mod_pins.hpp"
#include "support/digest.hpp"
#include "world/seams.hpp"
#include "world/temp_dir.hpp"

namespace modworld {
namespace fs = std::filesystem;

inline std::string repository_url(const std::string& name) {
  return "https://cdn.modrinth.com/data/AANobbMI/versions/Xy12Zw34/" + name;
}

// An Ostrale-line entry (SHA-256, mod repository URL) for the given content.
inline installer::ModEntry sha256_entry(const std::string& name, const std::string& content) {
  return {name, repository_url(name), std::nullopt, support::sha256_hex(content), content.size()};
}

inline installer::ModEntry sha512_entry(const std::string& name, const std::string& content) {
  return {name, repository_url(name), support::sha512_hex(content), std::nullopt, content.size()};
}

// Name → content of the files of a pack.
using Files = std::map<std::string, std::string>;

inline installer::ModManifest ostrale_pack(const std::string& version, const Files& files) {
  installer::ModManifest pack{version, "26.3", "0.20.1", false, {}};
  for (const auto& [name, content] : files) pack.files.push_back(sha256_entry(name, content));
  return pack;
}

inline installer::ModManifest partner_pack(const std::string& version, const Files& files) {
  installer::ModManifest pack{version, "26.3", "0.20.1", false, {}};
  for (const auto& [name, content] : files) pack.files.push_back(sha512_entry(name, content));
  return pack;
}

// Relative path → content for files, "<dir>" for folders, "<link>" for symbolic links.
using Tree = std::map<std::string, std::string>;

inline Tree snapshot(const fs::path& root) {
  Tree tree;
  if (!fs::exists(fs::symlink_status(root))) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto relative = fs::relative(it->path(), root).string();
    if (it->is_symlink()) tree[relative] = "<link>";
    else if (it->is_directory()) tree[relative] = "<dir>";
    else tree[relative] = test::read_file(it->path());
  }
  return tree;
}

inline void write_tree(const fs::path& root, const Files& files) {
  fs::create_directories(root);
  for (const auto& [name, content] : files) test::write_file(root / name, content);
}

// The folders of one pack base's replacement.
struct PackBase {
  fs::path base;
  fs::path mods() const { return base / "game/mods"; }
  fs::path transaction() const { return base / "game/.kormeda-modpack-transaction"; }
  fs::path backups() const { return base / "modpack-backups"; }
  std::vector<fs::path> backup_folders() const {
    std::vector<fs::path> found;
    if (fs::exists(backups())) {
      for (const auto& entry : fs::directory_iterator(backups())) found.push_back(entry.path());
    }
    return found;
  }
};

// Test pins for the scope: nothing the tests use is blocked unless a test says so.
[[nodiscard]] inline test::Restore use_plain_pins(std::vector<std::string> blocked = {}) {
  installer::ModPins pins;
  pins.blocked = std::move(blocked);
  return test::scoped_mod_pins(std::move(pins));
}

// Marks the test release as installed below a runtime root (marker, client jar, Java executable).
inline void install_test_release(const fs::path& root) {
  test::write_file(root / "installed-release.json", R"({"version":"test-1.21.1-fabric-0.16.14"})");
  test::write_file(root / "game/versions/1.21.1/1.21.1.jar", "client jar");
  test::write_file(root / "java/temurin-21/Contents/Home/bin/java", "#!/bin/sh\n");
}

inline installer::ModManifest test_release_pack(const std::string& version, const Files& files) {
  installer::ModManifest pack{version, "1.21.1", "0.16.14", false, {}};
  for (const auto& [name, content] : files) {
    pack.files.push_back({name, "/api/v1/game/artifacts/" + version + "/" + name, std::nullopt,
                          support::sha256_hex(content), content.size()});
  }
  return pack;
}
}  // namespace modworld
