#pragma once
#include <span>

namespace installer {
// The class file of KormedaSessionProbe (default package, class file version 52), compiled at build time.
std::span<const unsigned char> session_probe_class();
}  // namespace installer
