// The calculator's small home-screen font: 5 x 7 glyphs in 6 x 8 cells, 21
// columns by 8 rows on the 128 x 64 screen.
#pragma once

#include <string_view>

#include "vcalc/memory.h"

namespace vcalc {

inline constexpr int kTextColumns = 21;
inline constexpr int kTextRows = 8;

// Draws text from column x, row y of the home screen (dark pixels on a clear
// background); characters without a glyph are drawn as blanks, text past the
// right edge is cut.
void DrawText(Screen& screen, int column, int row, std::string_view text);
bool PixelAt(const Screen& screen, int x, int y);
void SetPixel(Screen& screen, int x, int y, bool dark);

}  // namespace vcalc
