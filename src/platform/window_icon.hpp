#pragma once
#include <span>

namespace platform {
inline constexpr int window_icon_side = 32;
// The window's icon, compiled in: the hub icon at 32 x 32, 8-bit RGBA rows top to bottom.
std::span<const unsigned char, window_icon_side * window_icon_side * 4> window_icon_rgba();
}  // namespace platform
