// Direct writes into the text page, bypassing the console's cursor and window.
#pragma once

#include <cstdint>
#include <string_view>

void PutCell(std::uint8_t x, std::uint8_t y, std::uint8_t character, std::uint8_t attr);
// One cell per character from (x, y) rightwards; no wrap, no clip, no cursor.
void PutText(std::uint8_t x, std::uint8_t y, std::string_view text, std::uint8_t attr);
