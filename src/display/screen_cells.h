// Direct writes into the text page, bypassing the console's cursor and window.
#pragma once

#include <cstdint>
#include <string_view>

// 0-based screen coordinates; a cell beyond the page is not written.
void PutCell(int x, int y, std::uint8_t character, std::uint8_t attr);
// One cell per character from (x, y) rightwards; no wrap, no clip, no cursor.
void PutText(int x, int y, std::string_view text, std::uint8_t attr);
