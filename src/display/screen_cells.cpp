#include "display/screen_cells.h"

#include "platform/console.h"

void PutCell(int x, int y, std::uint8_t character, std::uint8_t attr) {
  PutScreenCell(x, y, character, attr);
}

void PutText(int x, int y, std::string_view text, std::uint8_t attr) {
  // Cells beyond the page are not written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    PutScreenCell(x + static_cast<int>(i), y, static_cast<std::uint8_t>(text[i]), attr);
  }
}
