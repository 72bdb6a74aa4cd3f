#pragma once
#include <memory>
#include <string>

#include "installer/busy.hpp"
#include "installer/launch/game_start.hpp"
#include "installer/launch/launch_plan.hpp"
#include "installer/session/session.hpp"
#include "support/files.hpp"
#include "support/result.hpp"

namespace installer {
// Under the session lock: spawn, output threads, argument file, record, monitor, first snapshot. The busy flag and
// the lock pass to the slot only when the game is recorded; before that a failure leaves them with the caller,
// after the child has been killed and reaped.
support::Result<SessionView> start_game(const LaunchPlan& plan, const GameFolder& game, const std::string& arguments,
                                        std::shared_ptr<const std::string> token, BusyGuard& busy, support::Fd& lock);
}  // namespace installer
