#include "display/screen_cells.h"

#include "platform/console.h"

void PutCell(std::uint8_t x, std::uint8_t y, std::uint8_t character, std::uint8_t attr) {
  PutScreenCell(x, y, character, attr);
}

void PutText(std::uint8_t x, std::uint8_t y, std::string_view text, std::uint8_t attr) {
  // Columns are counted past 255 rather than wrapped back onto the row's start;
  // cells beyond the page are not written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    PutScreenCell(x + static_cast<int>(i), y, static_cast<std::uint8_t>(text[i]), attr);
  }
}
