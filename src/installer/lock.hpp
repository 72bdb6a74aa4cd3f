#pragma once
#include <filesystem>

#include "runtime/layout.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
// Takes the exclusive lock on `.runtime.lock` in the runtime root (creating the root, never truncating the file).
// The lock lasts as long as the returned descriptor; a second holder, in this or another process, gets
// "Herní prostředí právě používá jiný proces".
support::Result<support::Fd> lock_runtime(const runtime::Layout& layout);
}  // namespace installer
