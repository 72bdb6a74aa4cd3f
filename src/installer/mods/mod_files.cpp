/*
 * Checks mod files on disk against manifest entries and downloads single ones. mod_verified
 * decides about one path, with the cheap tests before the hashing; mod_report applies it to the
 * listed files and then collects what else the folder holds. mod_download does the network side
 * through ModBody, whose open step must succeed before there is a stream for the body to go to.
 * Both sides prefer SHA-256 and turn to SHA-512 only when the entry has no SHA-256.
 */
#include "installer/mods/mod_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "support/err.hpp"
#include "support/files.hpp"
#include "support/result.hpp"
#include "support/text.hpp"

namespace installer {
namespace {
bool same_hex(std::string_view a, std::string_view b) { return support::ascii_iequals(a, b); }

// SHA-512 over at most size + 1 bytes; true only for exactly `size` bytes with the expected digest.
bool sha512_matches(int fd, std::uint64_t size, std::string_view expected) {
  support::Digest digest(support::DigestKind::sha512);
  std::array<char, read_size> buffer;
  std::uint64_t total = 0;
  while (total <= size) {
    // The one extra byte exposes a file longer than expected: with size 10 up to 11 bytes are
    // read, total becomes 11 and the comparison at the end fails without reading the rest.
    std::uint64_t want = std::min<std::uint64_t>(buffer.size(), size + 1 - total);
    ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  return total == size && same_hex(digest.hex(), expected);
}

support::Result<std::vector<std::string>> entry_names(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return support::fail(support::err::last_io());
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end of the folder and on an error. Only errno tells them
    // apart, so it is cleared before each call.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) break;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may change errno.
  int read_errno = errno;
  ::closedir(dir);
  if (read_errno != 0) return support::fail(support::err::io(read_errno));
  return names;
}

// The digest a mod file is checked against: SHA-256 when the entry has one, else SHA-512.
std::optional<std::string_view> expected_digest(const ModEntry& entry) {
  if (entry.sha256) return *entry.sha256;
  if (entry.sha512) return *entry.sha512;
  return std::nullopt;
}

// Opens the destination once the server has answered; the body then streams through a cap of size + 1 bytes.
struct ModBody {
  // Both references borrow the parameters of mod_download, so a ModBody must not outlive that
  // call.
  const std::filesystem::path& destination;
  const ModEntry& entry;
  std::optional<VerifiedStream> stream;

  support::Status open(const support::http::Head& head) {
    TRY(support::http::error_for_status(head));
    if (head.status < 200 || head.status > 299) return support::fail("Stažení modu nebylo úspěšné");
    auto created = TRY(support::open_file(destination, O_WRONLY | O_CREAT | O_EXCL, 0666));
    auto digest = expected_digest(entry);
    stream.emplace(std::move(created), digest_kind(digest.value_or("")), entry.size + 1,
                   VerifiedStream::PastCap::cut);
    progress_file(entry.filename);
    return {};
  }

  bool verified() {
    // An entry without a digest fails here even if its download went through, as there is nothing
    // to compare with.
    auto digest = expected_digest(entry);
    return digest && stream->matches(*digest, entry.size);
  }
};
}  // namespace

bool mod_verified(const std::filesystem::path& path, const ModEntry& entry) {
  struct stat info {};
  // lstat does not follow a link, and O_NOFOLLOW below refuses one that takes the file's place
  // between the two calls.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) != entry.size) return false;
  auto file = support::open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!file) return false;
  if (entry.sha256) {
    auto digest = digest_reader(std::move(*file), *entry.sha256);
    // The size is compared again with the bytes really read, because the file may have changed
    // since lstat.
    return digest && digest->bytes == entry.size && same_hex(digest->hex, *entry.sha256);
  }
  if (entry.sha512) return sha512_matches(file->get(), entry.size, *entry.sha512);
  return false;
}

support::Result<ModpackReport> mod_report(const std::filesystem::path& folder, const std::vector<ModEntry>& files) {
  ModpackReport report;
  std::set<std::string, std::less<>> names;
  for (const auto& file : files) {
    names.insert(file.filename);
    auto path = folder / file.filename;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      // Only ENOENT means missing. Any other failure, such as a folder that may not be searched,
      // ends the report instead of passing as an absent file.
      if (errno != ENOENT) return support::fail(support::err::last_io());
      report.statuses.push_back(ModFileStatus::missing);
    } else if (S_ISREG(info.st_mode)) {
      report.statuses.push_back(mod_verified(path, file) ? ModFileStatus::verified : ModFileStatus::corrupt);
    } else {
      report.statuses.push_back(ModFileStatus::blocked);
    }
  }
  // A missing folder just skips the listing; the loop above has by then marked its files missing.
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) == 0) {
    auto entries = TRY(entry_names(folder));
    for (const auto& raw : entries) {
      // The receipt lies in the mods folder but is no manifest file; counted as unexpected, it
      // would keep an installed pack from being complete.
      if (raw == receipt_name || names.contains(raw)) continue;
      report.unexpected.push_back(support::lossy_utf8(raw));
    }
  }
  std::ranges::sort(report.unexpected);
  report.complete = report.unexpected.empty() &&
                    std::ranges::all_of(report.statuses, [](auto s) { return s == ModFileStatus::verified; });
  return report;
}

support::Status mod_download(const support::http::Client& client, const std::filesystem::path& destination,
                             const ModEntry& entry) {
  std::string url;
  // A leading '/' marks a Core API path, which core_url completes; anything else has to parse as a
  // URL by itself.
  if (!entry.url.empty() && entry.url.front() == '/') {
    auto full = TRY(core_url(entry.url));
    url = std::move(full);
  } else {
    auto parsed = TRY(support::http::Url::parse(entry.url));
    url = parsed.str();
  }
  ModBody body{destination, entry, std::nullopt};
  support::http::Request request;
  request.url = url;
  auto head = client.send(request, [&](std::string_view piece) { return body.stream->take(piece); },
                          [&](const support::http::Head& answer) { return body.open(answer); });
  // A transfer that failed after the stream reached its cap is not returned as a network error. It
  // goes on to the verification, so that too long a body is reported as a mismatch. The stream is
  // tested first because a refused answer leaves it empty.
  if (!head && !(body.stream && body.stream->capped())) return std::unexpected(head.error());
  TRY(body.stream->sync());
  const bool verified = body.verified();
  body.stream.reset();
  if (!verified) return support::fail("Nesouhlasí kontrolní součet nebo velikost modu");
  downloaded_file(entry.size);
  return {};
}
}  // namespace installer
