/*
 * Samples single pixels of the built-in window icon and checks each against a colour rule instead
 * of an exact value, so small changes of shade pass. The table at the end pairs a coordinate with
 * a predicate, and the one parameterized test reads the pixel and applies it.
 */
#include "platform/window_icon.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {
struct Pixel {
  int r, g, b, a;
};

Pixel at(int x, int y) {
  const auto rgba = platform::window_icon_rgba();
  // Rows follow one another from the top, four bytes per pixel: with a side of 32, the spot 24,7
  // starts at (7 * 32 + 24) * 4 = 992.
  const std::size_t i = static_cast<std::size_t>(y * platform::window_icon_side + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

struct Spot {
  const char* name;
  int x, y;
  std::function<bool(const Pixel&)> looks_right;
};
// gtest finds this by argument-dependent lookup, so it has to stay in Spot's namespace.
void PrintTo(const Spot& s, std::ostream* os) { *os << s.name; }

class WindowIcon : public ::testing::TestWithParam<Spot> {};

// The picture the window shows: a rounded near-black navy square with transparent corners, a light and a
// dark violet monogram and a mint dot at its upper right.
TEST_P(WindowIcon, ShowsTheHubIcon) {
  const Spot& s = GetParam();
  const Pixel p = at(s.x, s.y);
  EXPECT_TRUE(s.looks_right(p)) << s.name << " at " << s.x << "," << s.y << ": " << p.r << " " << p.g << " " << p.b
                                << " " << p.a;
}

bool transparent(const Pixel& p) { return p.a == 0; }
// Blue above red keeps a plain dark grey from passing.
bool navy(const Pixel& p) { return p.a == 255 && p.r < 40 && p.g < 40 && p.b < 60 && p.b > p.r; }
bool violet(const Pixel& p) { return p.a == 255 && p.b > 200 && p.r > p.g && p.b > p.r; }
bool mint(const Pixel& p) { return p.a == 255 && p.g > 200 && p.g > p.b && p.b > p.r; }

INSTANTIATE_TEST_SUITE_P(Table, WindowIcon, ::testing::Values(
    Spot{"corner_top_left", 0, 0, transparent},
    Spot{"corner_top_right", 31, 0, transparent},
    Spot{"corner_bottom_left", 0, 31, transparent},
    Spot{"corner_bottom_right", 31, 31, transparent},
    Spot{"ground", 5, 16, navy},
    Spot{"ground_low", 26, 26, navy},
    Spot{"upper_bowl_light", 11, 9, [](const Pixel& p) { return violet(p) && p.r > 170; }},
    Spot{"lower_bowl_dark", 15, 22, [](const Pixel& p) { return violet(p) && p.r < 150; }},
    Spot{"dot", 24, 7, mint}));
}  // namespace
