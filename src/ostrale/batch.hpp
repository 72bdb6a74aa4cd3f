#pragma once
// Download batches of the Ostrale edition: long lists of vendor files fetched by up to 12 workers that share one
// atomic index, after a quick pass that counts the files already in place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer/fetch/download.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer::ostrale {
// Workers of one batch at most.
inline constexpr std::size_t max_batch_workers = 12;

// How the batches read a vendor download object: "url" and "sha1" strings, "size" a non-negative integer.
inline constexpr installer::Artifact::Texts download_object_texts{.missing_size = "Download size missing"};

// One file to fetch: the installer's artifact (path below the batch's base folder, URL, SHA-1 or SHA-256 digest,
// optional size) with the batch's own reading of download objects and its one retry.
struct FileDownload : installer::Artifact {
  // A job from a vendor download object, read with download_object_texts.
  static support::Result<FileDownload> artifact(std::string path, const support::Json& object);
  // The verified download of the job, retried once at once; "{path} · {second message}" when both fail.
  support::Result<std::filesystem::path> fetch(const support::http::Client& client,
                                               const std::filesystem::path& base) const;
};

// How one worker of a batch ended.
struct WorkerOutcome {
  enum class Kind { success, failure, stopped_unexpectedly } kind = Kind::success;
  std::string message;
};
// The batch's result from its workers' outcomes in start order: the failure of the worker started last, unless a
// worker before it stopped unexpectedly ("Download worker stopped unexpectedly").
support::Status batch_outcome(std::span<const WorkerOutcome> outcomes);

// Fetches the jobs that are not in place below `base` with up to 12 workers, in the progress phase `label`.
// The first failure stops the workers from taking further jobs; downloads already running are finished.
support::Status batch(const support::http::Client& client, const std::filesystem::path& base, std::string label,
                      std::span<const FileDownload> jobs);
}  // namespace installer::ostrale
