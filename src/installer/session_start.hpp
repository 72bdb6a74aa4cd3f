#pragma once
#include "installer/session.hpp"
#include "platform/app.hpp"
#include "support/result.hpp"

namespace installer {
// Starts a JVM test session with the embedded probe class (failing on purpose when `fail`). Holds the
// session slot's lock throughout; the busy flag passes to the session once the child is recorded.
support::Result<SessionView> runtime_session_start(const platform::App& app, bool fail);
}  // namespace installer
