#pragma once
#include "support/err.hpp"

namespace installer {
// Display texts of lower-level failures (one helper per error kind).
namespace err = support::err;
}  // namespace installer
