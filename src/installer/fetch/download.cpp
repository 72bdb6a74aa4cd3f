#include "installer/fetch/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/progress.hpp"
#include "support/digest.hpp"
#include "support/err.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "support/threads.hpp"

namespace installer {
namespace {

bool valid_digest(std::string_view digest) {
  return support::hex_digits(digest, 40) || support::hex_digits(digest, 64);
}

bool same_digest(std::string_view a, std::string_view b) { return support::ascii_iequals(a, b); }

// The temporary sibling of one download; removed unless it was renamed into place.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PartFile(PartFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  support::Status commit(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return support::fail(support::err::last_io());
    path_.clear();
    return {};
  }

 private:
  std::filesystem::path path_;
};

// A checked body in its temporary sibling, still to be synced and renamed over its target; or only the target,
// when that was in place already.
struct Streamed {
  std::filesystem::path target;
  std::optional<PartFile> part{};
  support::Fd file{};
};

struct OpenedPart {
  PartFile part;
  support::Fd file;
};

support::Result<OpenedPart> open_part_file(const std::filesystem::path& folder) {
  // Temporaries of downloads whose process ended would stay for good; those of running ones are left to them.
  support::remove_orphaned_temporaries(folder, {part_prefix}, support::TemporaryKind::file);
  auto name = TRY(support::temporary_name(part_prefix));
  auto path = folder / name;
  auto fd = TRY(support::open_file(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
  return OpenedPart{PartFile(std::move(path)), std::move(fd)};
}

// Gathers the body's pieces (TLS hands them over in records of about 16 KB) into reads of up to 64 KiB, so that
// the file and the digest see a few large writes. A piece that would take the body past its cap is refused as it
// arrives, after the bytes before it were written.
class Gathered {
 public:
  Gathered(VerifiedStream& stream, std::uint64_t cap)
      : stream_(stream), cap_(cap), buffer_(std::make_unique_for_overwrite<char[]>(read_size)) {}

  support::Status take(std::string_view piece) {
    if (piece.size() > cap_ - stream_.bytes() - held_ || piece.size() > read_size - held_) {
      TRY(flush());
      if (piece.size() >= read_size || piece.size() > cap_ - stream_.bytes()) return stream_.take(piece);
    }
    std::memcpy(buffer_.get() + held_, piece.data(), piece.size());
    held_ += piece.size();
    if (held_ == read_size) return flush();
    return {};
  }

  support::Status flush() {
    if (held_ == 0) return {};
    const std::size_t held = std::exchange(held_, 0);
    return stream_.take(std::string_view(buffer_.get(), held));
  }

 private:
  VerifiedStream& stream_;
  std::uint64_t cap_;
  std::unique_ptr<char[]> buffer_;
  std::size_t held_ = 0;
};

constexpr std::string_view asset_host = "https://resources.download.minecraft.net";

}  // namespace

AssetObjects asset_objects(const support::Json& objects, AssetObjects::Texts texts) {
  AssetObjects listed;
  for (const auto& [name, object] : objects.items()) {
    const auto hash = object.is_object() ? object.find("hash") : object.end();
    if (hash == object.end() || !hash->is_string()) {
      listed.fault = std::string(texts.missing_hash);
      break;
    }
    const std::string& digest = hash->get_ref<const std::string&>();
    if (!support::hex_digits(digest, 40)) {
      listed.fault = std::string(texts.bad_hash);
      break;
    }
    auto size = unsigned_member(object, {"size"});
    if (!size) {
      listed.fault = std::string(texts.missing_size);
      break;
    }
    const std::string bucket = digest.substr(0, 2) + "/" + digest;
    listed.objects.push_back({"assets/objects/" + bucket, std::string(asset_host) + "/" + bucket, digest, *size});
  }
  return listed;
}

support::DigestKind digest_kind(std::string_view digest) {
  if (digest.size() == 40) return support::DigestKind::sha1;
  return digest.size() == 128 ? support::DigestKind::sha512 : support::DigestKind::sha256;
}

support::Result<Artifact> Artifact::from_download(std::string path, const support::Json& object, Texts texts) {
  Artifact artifact{.path = std::move(path)};
  if (texts.needs_url) {
    auto url = TRY(text(object, "url"));
    artifact.url = std::move(url);
  }
  auto sha1 = TRY(text(object, "sha1"));
  artifact.digest = std::move(sha1);
  artifact.size = unsigned_member(object, {"size"});
  if (!artifact.size) return support::fail(std::string(texts.missing_size));
  return artifact;
}

VerifiedStream::VerifiedStream(support::Fd file, support::DigestKind kind, std::uint64_t cap, PastCap past_cap,
                               std::string over_cap)
    : file_(std::move(file)), hasher_(kind), cap_(cap), past_cap_(past_cap), over_cap_(std::move(over_cap)) {}

support::Status VerifiedStream::take(std::string_view piece) {
  const bool past = piece.size() > cap_ - bytes_;
  if (past && past_cap_ == PastCap::refuse) return support::fail(over_cap_);
  if (past) piece = piece.substr(0, static_cast<std::size_t>(cap_ - bytes_));
  // A failed write is reported as such, also for the piece that reaches the cap.
  TRY(support::write_all(file_.get(), piece));
  hasher_.update(piece);
  bytes_ += piece.size();
  add_downloaded_bytes(piece.size());
  if (past) {
    capped_ = true;
    return support::fail(over_cap_);
  }
  return {};
}

bool VerifiedStream::matches(std::string_view digest, std::optional<std::uint64_t> size) {
  return same_digest(hasher_.hex(), digest) && (!size || bytes_ == *size);
}

support::Status VerifiedStream::sync() const {
  return support::sync_to_disk(file_.get());
}

support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                const Artifact& artifact) {
  return download(client, base, artifact.path, artifact.url, artifact.digest, artifact.size);
}

namespace {

// Everything up to the checked body.
support::Result<Streamed> stream_checked(const support::http::Client& client, const std::filesystem::path& base,
                                         std::string_view relative, std::string_view url, std::string_view digest,
                                         std::optional<std::uint64_t> size) {
  if (!valid_digest(digest) || (size && *size > max_file_size)) return support::fail("Neplatná velikost nebo hash");
  auto target = TRY(safe_join(base, relative));
  if (verified(target, digest, size)) return Streamed{std::move(target)};

  progress_file(std::string(relative));
  auto folder = target.parent_path();
  if (folder.empty()) return support::fail("Chybí adresář");
  TRY(support::create_directories(folder));

  auto opened = TRY(open_part_file(folder));

  const std::uint64_t cap = size.value_or(max_file_size);
  VerifiedStream stream(std::move(opened.file), digest_kind(digest), cap, VerifiedStream::PastCap::refuse,
                        "Stažený soubor je příliš velký");
  Gathered body(stream, cap);
  auto head = get(client, url, [&](std::string_view piece) { return body.take(piece); });
  // The bytes received count also when the transfer broke off.
  auto flushed = body.flush();
  if (!head) return std::unexpected(head.error());
  if (!flushed) return std::unexpected(flushed.error());

  if (!stream.matches(digest, size)) return support::fail("Nesouhlasí integrita souboru " + std::string(relative));
  return Streamed{std::move(target), std::move(opened.part), stream.release_file()};
}

support::Status sync_file(const Streamed& streamed) {
  if (!streamed.part) return {};
  return support::sync_to_disk(streamed.file.get());
}

support::Status rename_into_place(Streamed& streamed) {
  if (!streamed.part) return {};
  streamed.file = support::Fd();
  return streamed.part->commit(streamed.target);
}

support::Status put_in_place(Streamed& streamed) {
  TRY(sync_file(streamed));
  return rename_into_place(streamed);
}

}  // namespace

support::Result<std::filesystem::path> download(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, std::string_view url,
                                                std::string_view digest, std::optional<std::uint64_t> size) {
  auto streamed = TRY(stream_checked(client, base, relative, url, digest, size));
  TRY(put_in_place(streamed));
  return std::move(streamed.target);
}

// The fetched files of a sequence that are not in place yet. A few threads of the sequence's own sync them side by
// side; the fetching thread renames each one once it is synced, in the order they were fetched, whenever it comes
// back to the sequence, so that renames stay beside the creation of the next files.
struct DownloadSequence::Settling {
  // Files fetched and not yet in place at most; the fetching side waits beyond that.
  static constexpr std::size_t depth = 12;

  enum class Stage { waiting, syncing, synced };
  struct Pending {
    Streamed streamed;
    std::string relative;
    Stage stage = Stage::waiting;
    std::optional<std::string> fault{};
  };

  std::mutex mutex;
  std::condition_variable to_sync;  // a file waiting for its sync, or closing
  std::condition_variable synced;   // a sync has ended
  std::deque<Pending> pending;      // in the order fetched; elements stay where they are while others come and go
  bool closing = false;
  std::optional<std::string> failure;
  support::ThreadGroup workers;

  ~Settling() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    to_sync.notify_all();
    workers.join();
  }

  // False when no thread could be started; the caller then settles the file itself.
  bool started() {
    workers.start(sync_threads - workers.size(), [this](std::size_t) { run(); });
    return workers.size() > 0;
  }

  void queue(Streamed streamed, const std::string& relative) {
    pending.push_back({std::move(streamed), relative});
    to_sync.notify_one();
  }

  bool holds(const std::string& relative) const {
    return std::ranges::any_of(pending, [&](const Pending& file) { return file.relative == relative; });
  }

  Pending* next_to_sync() {
    for (auto& file : pending)
      if (file.stage == Stage::waiting) return &file;
    return nullptr;
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      Pending* file = nullptr;
      to_sync.wait(lock, [&] { return closing || (file = next_to_sync()) != nullptr; });
      if (file == nullptr) return;
      file->stage = Stage::syncing;
      // After a failure nothing more is put in place, so nothing more needs its sync.
      if (!failure) {
        lock.unlock();
        auto fault = guarded([&] { return sync_file(file->streamed); });
        lock.lock();
        file->fault = std::move(fault);
      }
      file->stage = Stage::synced;
      synced.notify_all();
    }
  }

  // Renames the synced files at the front, in order; a file behind a failure is dropped with its temporary.
  void put_synced_in_place() {
    while (!pending.empty() && pending.front().stage == Stage::synced) {
      Pending& file = pending.front();
      if (!failure) failure = file.fault;
      if (!failure) failure = guarded([&] { return rename_into_place(file.streamed); });
      pending.pop_front();
    }
  }

  // Settles what is synced and waits for the next sync until `done` holds.
  template <typename Done>
  void settle_until(std::unique_lock<std::mutex>& lock, Done done) {
    while (true) {
      put_synced_in_place();
      if (done()) return;
      synced.wait(lock);
    }
  }

  static std::optional<std::string> guarded(const std::function<support::Status()>& step) {
    try {
      if (auto done = step(); !done) return done.error();
      return std::nullopt;
    } catch (const std::exception& failed) {
      return std::string(failed.what());
    }
  }
};

DownloadSequence::DownloadSequence(const support::http::Client& client, std::filesystem::path base)
    : settling_(std::make_unique<Settling>()), client_(client), base_(std::move(base)) {}

DownloadSequence::~DownloadSequence() { (void)finish(); }

support::Status DownloadSequence::fetch(const Artifact& artifact) {
  Settling& s = *settling_;
  {
    std::unique_lock lock(s.mutex);
    s.settle_until(lock, [&] { return s.failure || !s.holds(artifact.path); });
    if (s.failure) return support::fail(*s.failure);
  }
  auto streamed = stream_checked(client_, base_, artifact.path, artifact.url, artifact.digest, artifact.size);
  if (!streamed) {
    // A file before this one that failed to go in place had ended the sequence first.
    TRY(finish());
    return std::unexpected(streamed.error());
  }
  if (!streamed->part) return {};
  if (!s.started()) return put_in_place(*streamed);
  std::unique_lock lock(s.mutex);
  s.settle_until(lock, [&] { return s.failure || s.pending.size() < Settling::depth; });
  if (s.failure) return support::fail(*s.failure);
  s.queue(std::move(*streamed), artifact.path);
  return {};
}

support::Status DownloadSequence::finish() {
  Settling& s = *settling_;
  std::unique_lock lock(s.mutex);
  s.settle_until(lock, [&] { return s.pending.empty(); });
  if (s.failure) return support::fail(*s.failure);
  return {};
}

bool verified(const std::filesystem::path& path, std::string_view digest, std::optional<std::uint64_t> size) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  auto file = support::open_file(path, O_RDONLY | O_NOFOLLOW);
  if (!file) return false;
  return verified(std::move(*file), digest, size);
}

bool verified(support::Fd file, std::string_view digest, std::optional<std::uint64_t> size) {
  auto computed = digest_reader(std::move(file), digest);
  return computed && same_digest(computed->hex, digest) && (!size || computed->bytes == *size);
}

support::Result<FileDigest> digest_reader(support::Fd file, std::string_view digest) {
  if (!valid_digest(digest)) return support::fail("Neplatný kontrolní součet");
  support::Digest hasher(digest_kind(digest));
  auto buffer = std::make_unique_for_overwrite<char[]>(read_size);
  std::uint64_t count = 0;
  while (true) {
    ssize_t n = ::read(file.get(), buffer.get(), read_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return support::fail(support::err::last_io());
    }
    if (n == 0) break;
    count += static_cast<std::uint64_t>(n);
    if (count > max_file_size) return support::fail("Soubor překročil limit");
    hasher.update(buffer.get(), static_cast<std::size_t>(n));
  }
  return FileDigest{hasher.hex(), count};
}

support::Result<std::filesystem::path> artifact(const support::http::Client& client, const std::filesystem::path& base,
                                                std::string_view relative, const support::Json& object) {
  auto described = TRY(Artifact::from_download(std::string(relative), object, {.missing_size = "Chybí velikost"}));
  return download(client, base, described);
}

}  // namespace installer
