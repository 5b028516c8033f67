// A calculator screen to capture, and its pixels as the calculator holds them.
#pragma once

#include <cstddef>

#include "vcalc/memory.h"

namespace scenario {

// The calculator's pixel (x, y), y from the top: leftmost pixel in the top bit.
inline bool CalcDark(const vcalc::Screen& screen, int x, int y) {
  return (screen[static_cast<std::size_t>(y * 16 + x / 8)] >> (7 - x % 8)) & 1;
}

// A bar along the top, a diagonal and two lone pixels: nothing symmetric, so
// a picture flipped or shifted either way differs.
inline void DrawPattern(vcalc::Screen& screen) {
  screen.fill(0);
  auto set = [&](int x, int y) {
    screen[static_cast<std::size_t>(y * 16 + x / 8)] |= 0x80 >> (x % 8);
  };
  for (int x = 0; x < 40; ++x) set(x, 0);
  for (int y = 0; y < 64; ++y) set(y, y);
  set(127, 63);
  set(100, 10);
}

}  // namespace scenario
