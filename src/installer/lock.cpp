/*
 * Opens the lock file, takes a non-blocking flock on it and hands the open descriptor to the
 * caller.
 */
#include "installer/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace installer {
support::Result<support::Fd> lock_runtime(const runtime::Layout& layout) {
  auto path = TRY(layout.lock_path());
  TRY(support::create_directories(layout.root()));
  auto file = TRY(support::open_file(path, O_RDWR | O_CREAT, 0600));
  int rc;
  // A signal can interrupt flock, so EINTR repeats the call; another errno ends the loop and
  // fails.
  do {
    rc = ::flock(file.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return support::fail("Herní prostředí právě používá jiný proces");
  return std::move(file);
}
}  // namespace installer
