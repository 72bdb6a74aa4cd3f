#pragma once
#include "installer/session/session.hpp"
#include "runtime/layout.hpp"
#include "support/result.hpp"

namespace installer {
// Starts a JVM test session with the embedded probe class (failing on purpose when `fail`). Holds the
// session slot's lock throughout; the busy flag passes to the session once the child is recorded. `layout` is the
// runtime root as the dispatcher resolved it; a failed resolution is answered once the busy flag is taken.
support::Result<SessionView> runtime_session_start(const support::Result<runtime::Layout>& layout, bool fail);
}  // namespace installer
