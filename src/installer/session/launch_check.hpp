#pragma once
#include <filesystem>

#include "installer/launch/launch_plan.hpp"
#include "runtime/layout.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {
// The eleven keys in their fixed order.
support::OrderedJson to_json(const LaunchCheck& check);

// Verifies the installation a launch would start and answers its summary. The caller holds the busy flag.
support::Result<LaunchCheck> launch_check(const runtime::Layout& layout);
}  // namespace installer
