#pragma once
#include <chrono>
#include <optional>

#include "hub_update/updater.hpp"
#include "platform/app.hpp"
#include "support/result.hpp"

namespace hub_update {
// The time-out of the manifest request of every check.
inline constexpr std::chrono::seconds check_timeout{60};

// Builds the updater from the configuration and asks it for an update.
support::Result<std::optional<Offer>> available_update(const platform::App& app);
}  // namespace hub_update
