#pragma once
// The self-update facility: manifest check, signed archive download, bundle swap.
//
// Update manifest (JSON; members not named here are ignored):
//   {"version": "0.2.0",
//    "platforms": {"linux-x86_64": {"url": "https://…/hub.tar.gz", "signature": "<Base64 of the .minisig text>"}}}
// An answer 204 No Content means no update. The archive is a gzip-compressed tar holding one folder, the new
// bundle, with the hub's executable and the installation marker file directly inside it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hub_update/semver.hpp"
#include "hub_update/settings.hpp"
#include "support/http.hpp"
#include "support/minisign.hpp"
#include "support/result.hpp"

namespace hub_update {
inline constexpr std::size_t manifest_limit = 1024 * 1024;
inline constexpr std::size_t archive_limit = 512ull * 1024 * 1024;
// The archive download has no time-out; it ends when no byte arrives for this long.
inline constexpr std::chrono::seconds archive_stall_limit{60};

// What the manifest offers this platform.
struct Offer {
  std::string version;    // canonical text of the offered semantic version
  std::string announced;  // the version text as the manifest wrote it
  std::string url;        // the archive
  std::string signature;  // Base64 of the minisign signature text
};

// The file that a release carries beside its executable. The swap replaces the whole folder, so only a folder
// holding this file is taken for a hub installation.
inline constexpr std::string_view installation_marker = "brivel-hub-installation";

// May the updater request this address? https always; plain http only to loopback in a development build.
bool address_allowed(const support::http::Url& url);

// The offer of a manifest body for a hub of version `running`: none unless strictly newer.
support::Result<std::optional<Offer>> read_manifest(std::string_view body, const Version& running);

// Checks the archive against the key, and the signed version against the announced one when required.
support::Status verify_archive(const support::minisign::PublicKey& key, const Offer& offer, std::string_view archive,
                               bool require_signed_version);

// Unpacks the archive beside the installation folder and swaps the new bundle into its place, putting the old
// one back when the swap fails. A folder without the installation marker is refused and left as it is.
// Returns the new executable.
support::Result<std::filesystem::path> install_bundle(const Installation& installation, std::string_view archive);

class Updater {
 public:
  // Fails when the settings cannot be used (no endpoint, an endpoint that is not https, a bad public key).
  static support::Result<Updater> build(const Settings& settings, std::chrono::milliseconds timeout);

  // Fetches the manifest (within the time-out) and returns the offer of a strictly newer release.
  support::Result<std::optional<Offer>> check() const;
  // Downloads the archive whole into memory and verifies it.
  support::Result<std::string> download(const Offer& offer) const;
  // Installs a verified archive into the running hub's installation.
  support::Result<std::filesystem::path> install(std::string_view archive) const;

 private:
  Updater(Settings settings, support::minisign::PublicKey key, support::http::Client manifest,
          support::http::Client archive)
      : settings_(std::move(settings)), key_(std::move(key)), manifest_(std::move(manifest)),
        archive_(std::move(archive)) {}

  Settings settings_;
  support::minisign::PublicKey key_;
  support::http::Client manifest_;
  support::http::Client archive_;
};
}  // namespace hub_update
