/*
 * Fetches a list of files in parallel and reduces the workers' results to one status. A first pass
 * sorts out the files already in place; the rest become a pending list from which each worker
 * claims the next index until the list ends or a failure raises the stop flag. Each worker leaves
 * one outcome in its own slot, and the slots are read only after the join.
 */
#include "ostrale/batch.hpp"

#include <atomic>
#include <limits>
#include <vector>

#include "installer/fetch/download.hpp"
#include "installer/fetch/net.hpp"
#include "installer/fetch/paths.hpp"
#include "installer/progress.hpp"
#include "support/json.hpp"
#include "support/parallel.hpp"
#include "support/result.hpp"
#include "support/threads.hpp"

namespace installer::ostrale {
namespace {
constexpr std::string_view stopped_unexpectedly = "Download worker stopped unexpectedly";

// A path that safe_join refuses counts as not in place, so the job stays pending.
bool in_place(const std::filesystem::path& base, const FileDownload& job) {
  auto path = installer::safe_join(base, job.path);
  return path && installer::verified(*path, job.digest, job.size);
}

// The bytes still to fetch: none when a pending job has no size or the sum does not fit 64 bits.
std::optional<std::uint64_t> remaining_bytes(const std::vector<const FileDownload*>& pending) {
  std::uint64_t total = 0;
  for (const FileDownload* job : pending) {
    // Comparing with the room left avoids the overflow itself: total never exceeds the maximum, so
    // the subtraction cannot wrap.
    if (!job->size || *job->size > std::numeric_limits<std::uint64_t>::max() - total) return std::nullopt;
    total += *job->size;
  }
  return total;
}

// State the workers of one batch share.
struct Shared {
  // References to the caller's data and to locals of batch, which joins the workers before it
  // returns.
  const std::vector<const FileDownload*>& pending;
  const support::http::Client& client;
  const std::filesystem::path& base;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
};

WorkerOutcome work(Shared& shared) {
  while (!shared.stop.load(std::memory_order_relaxed)) {
    // Each call yields a different index, so no job is fetched twice. Relaxed order is enough
    // because the pending list is complete before the workers start.
    const std::size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= shared.pending.size()) break;
    const FileDownload& job = *shared.pending[index];
    if (auto fetched = job.fetch(shared.client, shared.base); !fetched) {
      shared.stop.store(true, std::memory_order_relaxed);
      return {WorkerOutcome::Kind::failure, fetched.error()};
    }
    installer::downloaded_file(job.size);
    installer::step();
  }
  // The default outcome is success, also for a worker that left because another one failed.
  return {};
}
}  // namespace

support::Result<FileDownload> FileDownload::artifact(std::string path, const support::Json& object) {
  auto job = TRY(installer::Artifact::from_download(std::move(path), object, download_object_texts));
  return FileDownload{std::move(job)};
}

support::Result<std::filesystem::path> FileDownload::fetch(const support::http::Client& client,
                                                           const std::filesystem::path& base) const {
  if (auto first = installer::download(client, base, *this)) return first;
  auto second = installer::download(client, base, *this);
  if (!second) return support::fail(path + " · " + second.error());
  return second;
}

support::Status batch_outcome(std::span<const WorkerOutcome> outcomes) {
  const std::string* kept = nullptr;
  for (const WorkerOutcome& outcome : outcomes) {
    // Wins wherever it stands in the list. Otherwise later failures replace earlier ones: success,
    // failure "a", failure "b" gives "b".
    if (outcome.kind == WorkerOutcome::Kind::stopped_unexpectedly) return support::fail(std::string(stopped_unexpectedly));
    if (outcome.kind == WorkerOutcome::Kind::failure) kept = &outcome.message;
  }
  if (kept) return support::fail(*kept);
  return {};
}

support::Status batch(const support::http::Client& client, const std::filesystem::path& base, std::string label,
                      std::span<const FileDownload> jobs) {
  installer::phase(std::move(label), jobs.size());
  // The quick pass digests the present files on the workers' threads; the list keeps the caller's order.
  std::vector<char> present(jobs.size(), 0);
  (void)support::parallel_for(jobs.size(), max_batch_workers, [&](std::size_t i) -> support::Status {
    // Neighbouring elements may be written at the same time, which separate chars allow; the
    // packed bits of a vector<bool> would race.
    present[i] = in_place(base, jobs[i]);
    return {};
  });
  std::vector<const FileDownload*> pending;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (present[i]) {
      // The phase counts all jobs, so files already present must step too.
      installer::step();
    } else {
      pending.push_back(&jobs[i]);
    }
  }
  installer::phase_bytes(remaining_bytes(pending));

  Shared shared{pending, client, base};
  // With nothing pending this is 0, no worker starts and the empty outcome list gives success.
  const std::size_t count = std::min(pending.size(), max_batch_workers);
  std::vector<WorkerOutcome> outcomes(count);
  support::ThreadGroup workers;
  const bool all_started = workers.start(count, [&shared, &outcomes](std::size_t i) {
    try {
      outcomes[i] = work(shared);
    } catch (...) {
      outcomes[i] = {WorkerOutcome::Kind::stopped_unexpectedly, {}};
    }
  }) == count;
  // Workers that did start still use the locals here, so they are told to stop and joined before
  // the error is returned.
  if (!all_started) shared.stop.store(true, std::memory_order_relaxed);
  workers.join();
  if (!all_started) return support::fail("Download worker could not be started");
  return batch_outcome(outcomes);
}
}  // namespace installer::ostrale
