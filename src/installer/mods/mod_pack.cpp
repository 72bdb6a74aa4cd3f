/*
 * Installs a pack by replacing the mods folder as a whole, and reads the receipts that tell which
 * pack is there. An installation first lets recover_pack settle an interrupted run, then compares
 * the folder with the manifest and stops if nothing is to be done or foreign files are present.
 * Otherwise Transaction assembles and checks a complete new folder before swapping it with the old
 * one. recover_pack then runs again whatever the outcome, so success and failure share one
 * clean-up. The transaction folder on disk is the state that links one run to the next.
 */
#include "installer/mods/mod_pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "installer/brivel/launch_answer.hpp"
#include "installer/brivel/pack_rules.hpp"
#include "installer/fetch/download.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/mods/mod_files.hpp"
#include "installer/progress.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "installer/metadata/game_line.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
using std::filesystem::path;
using support::Status;

constexpr std::size_t receipt_limit = 262'144;
constexpr std::string_view transaction_name = "game/.kormeda-modpack-transaction";
constexpr std::string_view unexpected_files = "Herní balíček obsahuje neočekávané soubory. Nic nebylo odstraněno.";

// Holds the single hook shared by reached() and testing::set_pack_step_hook.
std::function<void(std::string_view)>& step_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void reached(std::string_view step) {
  // Without a hook this does nothing; calling an empty std::function would throw.
  if (step_hook()) step_hook()(step);
}

// "Exists": the metadata can be read, following links.
bool present(const path& p) {
  struct stat info {};
  // Any failure of stat counts as absent, not only a path that does not exist.
  return ::stat(p.c_str(), &info) == 0;
}

Status make_folder(const path& p) {
  // A folder that already exists is an error, which guarantees that a transaction starts with
  // empty folders.
  if (::mkdir(p.c_str(), 0777) != 0) return support::fail(support::err::last_io());
  return {};
}

Status rename_path(const path& from, const path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return support::fail(support::err::last_io());
  return {};
}

Status remove_tree(const path& p) {
  std::error_code error;
  std::filesystem::remove_all(p, error);
  if (error) return support::fail(support::err::io(error));
  return {};
}

// Copies a regular file to a new file and flushes the copy to disk.
Status copy_flushed(const path& from, const path& to) {
  auto source = TRY(support::open_file(from, O_RDONLY | O_NOFOLLOW));
  auto target = TRY(support::open_file(to, O_WRONLY | O_CREAT | O_EXCL, 0666));
  std::array<char, read_size> buffer;
  for (;;) {
    ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::fail(support::err::last_io());
    if (n == 0) break;
    if (auto written = support::write_all(target.get(), {buffer.data(), static_cast<std::size_t>(n)}); !written)
      return written;
  }
  // The data is flushed before the caller goes on, so the swap does not bring in a file whose
  // content is still unwritten.
  return support::sync_to_disk(target.get());
}

// A receipt that is a link, too large, unreadable or against the rules counts as no receipt. The
// installer then has no proof that it placed the files in the folder, and refused() treats those
// outside the new manifest as foreign.
std::optional<ModManifest> read_receipt_file(const path& file, bool partner) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(receipt_limit))
    return std::nullopt;
  auto bytes = support::read_file(file, receipt_limit + 1);
  // The size is checked again after reading, because the file may have grown since lstat.
  if (!bytes || bytes->size() > receipt_limit) return std::nullopt;
  auto manifest = parse_mod_manifest(*bytes);
  if (!manifest) return std::nullopt;
  auto valid = partner ? brivel::partner_pack(*manifest) : validate_mod_manifest(*manifest);
  if (!valid) return std::nullopt;
  return std::move(*manifest);
}


bool listed_in(const std::optional<ModManifest>& receipt, std::string_view name) {
  return receipt && std::ranges::any_of(receipt->files, [&](const ModEntry& f) { return f.filename == name; });
}

// The refusal of step 5: entries the hub did not place, or a manifest name held by something else than a file.
bool refused(const ModpackReport& report, const std::optional<ModManifest>& receipt) {
  // A file that the installed pack had and the new one drops is unexpected in the report but
  // listed in the receipt, so it does not block the update. With a.jar and b.jar in the receipt
  // and a.jar and c.jar in the new manifest, a leftover b.jar is accepted, while an x.jar from
  // elsewhere is refused.
  bool foreign = std::ranges::any_of(report.unexpected, [&](const std::string& name) { return !listed_in(receipt, name); });
  bool blocked = std::ranges::any_of(report.statuses, [](auto s) { return s == ModFileStatus::blocked; });
  return foreign || blocked;
}

Status receipt_files_regular(const path& mods, const ModManifest& receipt) {
  for (const auto& file : receipt.files) {
    struct stat info {};
    // A file that is gone is no obstacle, since the replacement does not need it; only something
    // else under its name is.
    if (::lstat((mods / file.filename).c_str(), &info) == 0 && !S_ISREG(info.st_mode))
      return support::fail("Dříve spravovaný mod není běžný soubor.");
  }
  return {};
}

Status check_partner_files(const path& folder, const ModManifest& manifest) {
  for (const auto& file : manifest.files) {
    auto joined = TRY(safe_join(folder, file.filename));
    TRY(brivel::check_file(joined));
  }
  return {};
}

// Prefers SHA-256 just as mod_verified does, so a cache folder is named after the digest its file
// is checked with.
std::optional<std::string> cache_digest(const ModEntry& file) { return file.sha256 ? file.sha256 : file.sha512; }

std::string cache_relative(const std::string& digest, const ModEntry& file) {
  // The digest in the path keeps two builds with the same file name apart.
  return "mod-downloads/" + digest + "/" + file.filename;
}

// One replacement below B: assemble T/ready, write the receipt, park the old folder and move the new one in.
class Transaction {
 public:
  Transaction(const ModManifest& manifest, path cache_root, bool partner)
      : manifest_(manifest), cache_root_(std::move(cache_root)), partner_(partner),
        ostrale_(manifest.minecraft_version == ostrale_game_version) {}

  Status run(const path& mods, const path& transaction) {
    auto ready = TRY(safe_join(transaction, "ready"));
    TRY(make_folder(ready));
    reached("ready-created");
    auto client = TRY(support::http::make_client(support::http::profiles::pack()));
    phase("Aktualizace herního balíčku", manifest_.files.size());
    phase_bytes(bytes_to_fetch(mods));
    for (const auto& file : manifest_.files) {
      TRY(place(client, mods, ready, file));
      step();
      reached("file-placed");
    }
    if (partner_) {
      TRY(check_partner_files(ready, manifest_));
    }
    // The assembled folder is checked as a whole before the receipt is written, so a receipt goes
    // only into a folder whose listed files all matched and which holds nothing else.
    auto report = TRY(mod_report(ready, manifest_.files));
    if (!report.complete) return support::fail("Herní balíček nebyl ověřen");
    // Written into the new folder and not into the live one: files and receipt then change
    // together in the swap.
    TRY(write_metadata(ready, receipt_name, write_mod_manifest(manifest_)));
    reached("receipt-written");
    return swap(mods, ready, transaction);
  }

 private:
  std::optional<path> cache_path(const ModEntry& file) const {
    auto digest = cache_digest(file);
    if (!digest) return std::nullopt;
    auto joined = safe_join(cache_root_, cache_relative(*digest, file));
    if (!joined) return std::nullopt;
    return *joined;
  }

  // Only the Ostrale line keeps a cache, so only there does a cached file save a download.
  std::uint64_t bytes_to_fetch(const path& mods) const {
    // Asks the same questions as place(), so the announced bytes agree with what will be
    // downloaded. Of three files of 10 bytes, one verified in mods and one in the Ostrale cache,
    // only 10 bytes are counted.
    std::uint64_t total = 0;
    for (const auto& file : manifest_.files) {
      if (mod_verified(mods / file.filename, file)) continue;
      auto cached = ostrale_ ? cache_path(file) : std::nullopt;
      if (cached && mod_verified(*cached, file)) continue;
      total += file.size;
    }
    return total;
  }

  Status place(const support::http::Client& client, const path& mods, const path& ready, const ModEntry& file) {
    auto destination = TRY(safe_join(ready, file.filename));
    auto current = TRY(safe_join(mods, file.filename));
    // An unchanged file is copied, not moved: the old folder must stay whole until the swap, as it
    // is what a failed run falls back on.
    if (mod_verified(current, file)) return copy_flushed(current, destination);
    if (!ostrale_) return mod_download(client, destination, file);
    return place_through_cache(client, destination, file);
  }

  Status place_through_cache(const support::http::Client& client, const path& destination, const ModEntry& file) {
    auto digest = cache_digest(file);
    if (!digest) return support::fail("Missing mod digest");
    auto cached = TRY(safe_join(cache_root_, cache_relative(*digest, file)));
    // A cached file is verified on each use; a damaged one is fetched again and replaced by the
    // rename.
    if (!mod_verified(cached, file)) {
      TRY(fetch_into_cache(client, cached, *digest, file));
    }
    return copy_flushed(cached, destination);
  }

  Status fetch_into_cache(const support::http::Client& client, const path& cached, const std::string& digest,
                          const ModEntry& file) {
    path folder = cached.parent_path();
    if (folder.empty()) return support::fail("Missing mod cache directory");
    TRY(support::create_directories(folder));
    // The temporary file lies in the folder of its target, so the later rename stays within one
    // file system. The process id keeps two running processes from writing to the same file.
    path temporary = folder / ("." + file.filename + "-" + std::to_string(::getpid()) + ".tmp");
    struct stat info {};
    // A leftover of an earlier process with the same id would make the download fail, because
    // mod_download creates its destination with O_EXCL.
    if (::lstat(temporary.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::unlink(temporary.c_str()) != 0)
      return support::fail(support::err::last_io());
    if (auto downloaded = mod_download(client, temporary, file); !downloaded) {
      ::unlink(temporary.c_str());
      return support::fail(cache_relative(digest, file) + " · " + downloaded.error());
    }
    // Only a verified download gets the final name, so a broken transfer does not show up as a
    // cached file.
    return rename_path(temporary, cached);
  }

  Status swap(const path& mods, const path& ready, const path& transaction) {
    // The old folder is parked inside the transaction folder, where recover_pack looks for it if
    // the run ends before the new folder is in place.
    auto previous = TRY(safe_join(transaction, "previous"));
    if (auto swapped = support::swap_folder(ready, mods, previous, [] { reached("parked"); }); !swapped)
      return swapped;
    reached("swapped");
    return {};
  }

  // Only referenced, so the caller's manifest must outlive the transaction.
  const ModManifest& manifest_;
  path cache_root_;
  bool partner_;
  bool ostrale_;
};
}  // namespace

// Reads the state of an earlier run from the disk alone. A parked folder without mods means that
// the run ended between the two moves, so the old folder goes back. A parked folder beside mods
// means that the new one is in place, so the old one becomes a backup. With nothing parked, only
// the unfinished new folder is dropped.
Status recover_pack(const path& base) {
  auto transaction = TRY(safe_join(base, transaction_name));
  if (!present(transaction)) return {};
  auto previous = TRY(safe_join(transaction, "previous"));
  if (present(previous)) {
    auto mods = TRY(safe_join(base, runtime::Layout::mods));
    if (!present(mods)) {
      TRY(rename_path(previous, mods));
      reached("rolled-back");
    } else {
      auto stamp = TRY(support::temporary_name(""));
      auto backup = TRY(safe_join(base, "modpack-backups/" + stamp));
      if (backup.parent_path().empty()) return support::fail("Chybí složka záloh");
      TRY(support::create_directories(backup.parent_path()));
      TRY(rename_path(previous, backup));
      reached("backup-moved");
    }
  }
  // Must come last, since the parked folder lies below the transaction folder and would be deleted
  // with it. An earlier failure returns before this line and leaves everything for the next
  // attempt.
  return remove_tree(transaction);
}

std::optional<ModManifest> read_client_receipt_inner(const path& base, bool partner) {
  auto primary = safe_join(base, std::string(runtime::Layout::mods) + "/" + std::string(receipt_name));
  if (!primary) return std::nullopt;
  // Once a receipt exists in the mods folder it decides, even if it turns out to be invalid; the
  // fallback is read only when there is none.
  if (present(*primary)) return read_receipt_file(*primary, partner);
  auto fallback = safe_join(base, "installed-client-pack.json");
  if (!fallback) return std::nullopt;
  return read_receipt_file(*fallback, partner);
}

std::optional<std::string> client_installed_version(const runtime::Layout& layout) {
  auto installed = installed_version(layout);
  if (!installed) return std::nullopt;
  if (auto receipt = read_client_receipt_inner(layout.root(), false)) {
    auto mods = layout.mods_path();
    auto report = mods ? mod_report(*mods, receipt->files) : support::Result<ModpackReport>(std::unexpected(mods.error()));
    // The pack's version is reported only if the folder matches its receipt completely. One
    // changed or extra file, or a failed report, leads back to the installed game version.
    if (report && report->complete) return receipt->version;
  }
  return installed;
}

support::Result<std::optional<std::string>> runtime_selected_version(const support::Result<runtime::Layout>& layout,
                                                                     std::string_view slug) {
  // The slug becomes part of a path below, so it is checked before anything else.
  if (!brivel::valid_slug(slug)) return support::fail("Invalid server selection");
  if (!layout) return std::unexpected(layout.error());
  auto instance = TRY(layout->join(std::string(runtime::Layout::instances) + "/" + std::string(slug)));
  auto receipt = read_client_receipt_inner(instance, true);
  // Having no usable receipt is no error: the result is a success that holds no version.
  if (!receipt) return std::optional<std::string>();
  return std::optional<std::string>(receipt->version);
}

Status install_client_pack_inner(const path& base, const ModManifest& manifest,
                                 const std::optional<path>& cache_base, bool partner) {
  if (manifest.minecraft_version == "1.21.1" && installed_version(base) != std::optional<std::string>(test_release_id))
    return support::fail("Nejprve dokonči instalaci Minecraftu");
  phase("Ověření herního balíčku", 1);
  // Has to precede the report: after an interrupted run the old folder may still be parked and
  // mods absent. A leftover transaction folder would also make make_folder fail further down.
  TRY(recover_pack(base));
  auto mods = TRY(safe_join(base, runtime::Layout::mods));
  auto receipt = read_client_receipt_inner(base, partner);
  auto report = TRY(mod_report(mods, manifest.files));
  if (refused(report, receipt)) return support::fail(std::string(unexpected_files));
  if (receipt) {
    TRY(receipt_files_regular(mods, *receipt));
    // Matching files are not enough. With another version in the receipt, or no receipt at all,
    // the replacement still runs to write a new one; the verified files are then copied instead of
    // downloaded.
    if (report.complete && manifest.version == receipt->version) {
      if (partner) {
        TRY(check_partner_files(mods, manifest));
      }
      step();
      return {};
    }
  }
  auto transaction = TRY(safe_join(base, transaction_name));
  TRY(make_folder(transaction));
  reached("transaction-created");
  Transaction replacement(manifest, cache_base.value_or(base), partner);
  auto outcome = replacement.run(mods, transaction);
  // Runs after a failed replacement too, to bring back a parked folder and remove the rest. The
  // error of the replacement is returned first, because it came first.
  auto recovered = recover_pack(base);
  if (!outcome) return outcome;
  if (!recovered) return recovered;
  phase("Instalace dokončena", 1);
  step();
  return {};
}

namespace testing {
std::function<void(std::string_view step)> set_pack_step_hook(std::function<void(std::string_view step)> hook) {
  // Hands back the hook set before, so a test can restore it afterwards.
  return std::exchange(step_hook(), std::move(hook));
}
}  // namespace testing
}  // namespace installer
