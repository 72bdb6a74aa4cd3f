#pragma once
#include "runtime/layout.hpp"

namespace installer::ostrale {
// Whether the ready marker of the hub-managed edition exists (a regular file; never fails).
bool ready(const runtime::Layout& layout);
}  // namespace installer::ostrale
