#include "hub_update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "brivel/build_settings.hpp"
#include "installer/fetch/unpack.hpp"
#include "support/base64.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace hub_update {
namespace fs = std::filesystem;
namespace http = support::http;

namespace {
constexpr std::size_t kMaxRedirects = 5;

std::string unusable(std::string_view why) { return "The update manifest is not usable: " + std::string(why); }

// A redirect target must meet the same address rule as an endpoint, so HTTPS cannot be left for
// plain HTTP on an outside host. A count of 5 still passes, 6 does not.
http::RedirectPolicy redirect_policy() {
  return [](std::size_t requested, const http::Url& target) {
    return requested <= kMaxRedirects && address_allowed(target);
  };
}

// Holds what both clients share; build adds the time limit in which they differ.
http::Profile update_profile(std::string name) {
  http::Profile profile;
  profile.name = std::move(name);
  // Direct connections, like every client of the Core API's server, which also serves the updates.
  profile.proxy_from_environment = false;
  profile.user_agent = std::string(http::user_agent);
  profile.redirects = redirect_policy();
  return profile;
}

http::Request get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  return request;
}

// where names the object in the error text: the manifest itself or the platform's entry. A missing
// member and one of another type fail alike.
support::Result<std::string> member_text(const support::Json& object, std::string_view name, std::string_view where) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string())
    return support::fail(unusable(std::string(where) + " has no text \"" + std::string(name) + "\"."));
  return found->get<std::string>();
}

support::Status allowed_address(std::string_view text, std::string_view what) {
  auto url = http::Url::parse(text);
  if (!url || !address_allowed(*url))
    return support::fail("The update " + std::string(what) + " is not an HTTPS address: " + std::string(text));
  return {};
}

// Versions compare as semantic versions when both parse, else as exact text; leading "v"s never count.
bool same_version(std::string_view signed_text, std::string_view announced_text) {
  // v1.2.0 matches 1.2.0, but 1.2.0+1 does not match 1.2.0+2, because version equality includes
  // the build metadata.
  const std::string_view a = without_v(signed_text), b = without_v(announced_text);
  auto va = Version::parse(a), vb = Version::parse(b);
  if (va && vb) return *va == *vb;
  return a == b;
}

// The parts of the archive's file that install_bundle works in, all inside one staging folder.
struct Staging {
  // Set only after mkdir succeeded, so the destructor never removes a folder this run did not
  // create. It runs on success too and clears what the swap left behind.
  fs::path folder;
  bool keep = false;  // the old bundle is parked inside and could not be put back
  ~Staging() {
    if (folder.empty() || keep) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

std::string not_writable(const fs::path& path) {
  return "Brivel Hub cannot update itself because " + path.string() +
         " is not writable. Install the new version by hand.";
}

support::Status write_archive(const fs::path& path, std::string_view archive) {
  auto file = TRY(support::open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0600));
  TRY(support::write_all(file.get(), archive));
  return support::sync_to_disk(file.get());
}

installer::UnpackRules unpack_rules() {
  installer::UnpackRules rules;
  rules.texts = installer::UnpackTexts{
      .unsafe_path = "The update archive holds an unsafe path.",
      .missing_link_target = "The update archive holds a link without a target.",
      .unsafe_link = "The update archive holds a link that leaves its folder.",
      .unsupported_type = "The update archive holds an entry that is neither a file, a folder nor a link.",
      .total_overflow = "The update archive is too large.",
      .too_large = "The update archive unpacks to more than 2 GiB.",
      .escapes_folder = "The update archive tried to write outside its folder.",
  };
  return rules;
}

// lstat does not follow links, so a symbolic link with the marker's name does not count.
bool holds_marker(const fs::path& folder) {
  struct stat info {};
  const fs::path marker = folder / installation_marker;
  return ::lstat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder the executable runs from may be a build tree or a shared folder such as ~/.local/bin; only one
// that a release put there is replaced.
support::Status recognised_installation(const Installation& installation) {
  if (holds_marker(installation.folder)) return {};
  return support::fail("Brivel Hub cannot update itself because " + installation.folder.string() +
                       " is not a Brivel Hub installation folder (it holds no " + std::string(installation_marker) +
                       " file). Install the new version by hand.");
}

// The single folder the archive unpacked to.
support::Result<fs::path> new_bundle(const fs::path& unpacked, const std::string& executable) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(unpacked, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  // Checked before the count, because a listing that broke off could look like a single entry.
  if (error) return support::fail(support::err::io(error));
  // symlink_status keeps a link to a folder from passing as one. A stray file beside the folder
  // makes the count 2 and is refused.
  if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries[0])))
    return support::fail("The update archive does not hold exactly one application folder.");
  const fs::path program = entries[0] / executable;
  struct stat info {};
  // One execute bit of owner, group or others is enough: 0755 passes, while 0644 & 0111 is 0 and
  // fails.
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0)
    return support::fail("The update archive holds no executable " + executable + ".");
  // A bundle without the marker would install, but recognised_installation would then refuse every
  // later update of it.
  if (!holds_marker(entries[0]))
    return support::fail("The update archive holds no " + std::string(installation_marker) + " file beside " +
                         executable + ".");
  return entries[0];
}
}  // namespace

// A user name or password rules an address out even with HTTPS. Plain HTTP passes only in a
// non-release build and for the three loopback spellings below, compared as text.
bool address_allowed(const http::Url& url) {
  if (url.has_user() || url.has_password()) return false;
  if (url.scheme() == "https") return true;
  if (build_settings::release || url.scheme() != "http") return false;
  return url.host() == "127.0.0.1" || url.host() == "localhost" || url.host() == "[::1]";
}

support::Result<std::optional<Offer>> read_manifest(std::string_view body, const Version& running) {
  auto document = support::parse_json(body);
  if (!document) return support::fail(unusable(document.error()));
  if (!document->is_object()) return support::fail(unusable("it is not a JSON object."));
  auto announced = TRY(member_text(*document, "version", "it"));
  auto offered = Version::parse(without_v(announced));
  if (!offered) return support::fail(unusable("its version " + announced + " is not a semantic version."));
  if (*offered <= running) return std::nullopt;

  auto platforms = document->find("platforms");
  if (platforms == document->end() || !platforms->is_object())
    return support::fail(unusable("it has no object \"platforms\"."));
  auto release = platforms->find(platform_key);
  if (release == platforms->end()) return std::nullopt;  // nothing newer for this platform
  if (!release->is_object()) return support::fail(unusable(std::string(platform_key) + " is not an object."));
  auto url = TRY(member_text(*release, "url", platform_key));
  TRY(allowed_address(url, "archive address"));
  auto signature = TRY(member_text(*release, "signature", platform_key));
  return Offer{.version = offered->str(), .announced = announced, .url = url, .signature = signature};
}

support::Status verify_archive(const support::minisign::PublicKey& key, const Offer& offer, std::string_view archive,
                               bool require_signed_version) {
  auto text = support::base64_decode(offer.signature);
  if (!text) return support::fail("The update signature is not valid Base64: " + text.error());
  auto signature = TRY(support::minisign::parse_signature(*text));
  TRY(support::minisign::verify(key, signature, archive));
  if (!require_signed_version) return {};
  auto signed_version = support::minisign::signed_version(signature.trusted_comment);
  if (!signed_version) return support::fail("The update signature does not state the version it was signed for.");
  if (!same_version(*signed_version, offer.announced)) {
    return support::fail("The update signature is for version " + *signed_version + ", not for the announced " +
                         offer.announced + ".");
  }
  return {};
}

support::Result<fs::path> install_bundle(const Installation& installation, std::string_view archive) {
  TRY(recognised_installation(installation));
  const fs::path folder = installation.folder;
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return support::fail(not_writable(folder));
  // No elevation: a folder the user cannot write is reported, not worked around.
  if (!writable(parent)) return support::fail(not_writable(parent));
  if (!writable(folder)) return support::fail(not_writable(folder));

  auto name = TRY(support::temporary_name(".brivel-update-"));
  Staging staging;
  if (::mkdir((parent / name).c_str(), 0700) != 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return support::fail(not_writable(parent));
    return support::fail(support::err::last_io());
  }
  staging.folder = parent / name;

  const fs::path archive_path = staging.folder / "update.tar.gz";
  TRY(write_archive(archive_path, archive));
  const fs::path unpacked = staging.folder / "unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) return support::fail(support::err::last_io());
  TRY(installer::unpack_tar_gz(archive_path, unpacked, unpack_rules()));
  auto bundle = TRY(new_bundle(unpacked, installation.executable));

  const fs::path parked = staging.folder / "previous";
  if (auto swapped = support::swap_folder(bundle, folder, parked); !swapped) {
    std::error_code ignored;
    staging.keep = fs::exists(parked, ignored);
    return std::unexpected(swapped.error());
  }
  return folder / installation.executable;
}

support::Result<Updater> Updater::build(const Settings& settings, std::chrono::milliseconds timeout) {
  if (settings.endpoints.empty()) return support::fail("The update settings name no endpoint.");
  for (const auto& endpoint : settings.endpoints) {
    TRY(allowed_address(endpoint, "endpoint"));
  }
  auto key_text = support::base64_decode(settings.pubkey);
  if (!key_text) return support::fail(std::string(support::minisign::bad_public_key));
  auto key = TRY(support::minisign::parse_public_key(*key_text));

  http::Profile manifest_profile = update_profile("update manifest");
  manifest_profile.total_timeout = timeout;
  http::Profile archive_profile = update_profile("update archive");
  archive_profile.stall_timeout = archive_stall_limit;
  auto manifest = TRY(http::make_client(std::move(manifest_profile)));
  auto archive = TRY(http::make_client(std::move(archive_profile)));
  return Updater(settings, std::move(key), std::move(manifest), std::move(archive));
}

// A failed endpoint leaves its error in failure and the next one is tried, so the caller sees the
// error of the last. If the first is unreachable and the second answers 200, the second's manifest
// decides.
support::Result<std::optional<Offer>> Updater::check() const {
  auto running = Version::parse(running_version());
  if (!running) return support::fail("The running version " + running_version() + " is not a semantic version.");
  std::string failure;
  for (const auto& endpoint : settings_.endpoints) {
    auto response = manifest_.fetch(get(endpoint), manifest_limit,
                                    "The update manifest is larger than 1 MiB.");
    if (!response) {
      failure = response.error();
      continue;
    }
    // No content means no update, and later endpoints are not asked.
    if (response->head.status == 204) return std::nullopt;
    if (auto status = http::error_for_status(response->head); !status) {
      failure = status.error();
      continue;
    }
    if (response->head.status != 200) {
      failure = http::status_error(response->head.status, endpoint);
      continue;
    }
    // This answer is final even when the manifest is unusable: its error is returned and no
    // further endpoint is tried.
    return read_manifest(response->body, *running);
  }
  // build refuses an empty endpoint list, so failure has been set by now.
  return support::fail(failure);
}

support::Result<std::string> Updater::download(const Offer& offer) const {
  std::string archive;
  const std::string too_large = "The update archive is larger than 512 MiB.";
  auto head_check = [&](const http::Head& head) -> support::Status {
    TRY(http::error_for_status(head));
    if (head.status != 200) return support::fail(http::status_error(head.status, head.url));
    // An announced length above the cap is refused before any byte is kept.
    if (auto length = head.header("Content-Length"); length) {
      std::uint64_t announced = 0;
      auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), announced);
      if (error == std::errc::result_out_of_range || (error == std::errc() && announced > archive_limit))
        return support::fail(too_large);
    }
    return {};
  };
  auto sink = [&](std::string_view piece) -> support::Status {
    if (archive.size() + piece.size() > archive_limit) return support::fail(too_large);
    archive.append(piece);
    return {};
  };
  TRY(archive_.send(get(offer.url), sink, head_check));
  TRY(verify_archive(key_, offer, archive, settings_.require_signed_version));
  return archive;
}

support::Result<fs::path> Updater::install(std::string_view archive) const {
  auto where = TRY(installation());
  return install_bundle(where, archive);
}
}  // namespace hub_update
