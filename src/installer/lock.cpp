#include "installer/lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "installer/fetch/paths.hpp"

namespace installer {
support::Result<support::Fd> lock_runtime(const runtime::Layout& layout) {
  auto path = safe_join(layout.root(), runtime::Layout::lock);
  if (!path) return support::fail(path.error());
  if (auto created = support::create_directories(layout.root()); !created) return support::fail(created.error());
  auto file = support::open_file(*path, O_RDWR | O_CREAT, 0600);
  if (!file) return support::fail(file.error());
  int rc;
  do {
    rc = ::flock(file->get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return support::fail("Herní prostředí právě používá jiný proces");
  return std::move(*file);
}
}  // namespace installer
