#include "tui/text_view.h"

#include <algorithm>

#include "platform/console.h"
#include "tui/prompt_box.h"

namespace {

constexpr std::uint8_t kTitleAttr = 0x30;
constexpr std::uint8_t kTextAttr = 0x1F;
constexpr std::uint8_t kKeyAttr = 0x30;

void PutRow(int y, std::string_view text, std::uint8_t attr) {
  const int columns = ScreenColumns();
  for (int x = 0; x < columns; ++x) {
    const auto i = static_cast<std::size_t>(x);
    const char c = i < text.size() ? text[i] : ' ';
    PutScreenCell(x, y, static_cast<std::uint8_t>(c), attr);
  }
}

}  // namespace

void ShowTextView(std::string_view title, const std::vector<std::string>& lines) {
  int top = 0;
  for (;;) {
    const int rows = std::max(ScreenRows() - 2, 1);
    const int last_top = std::max(static_cast<int>(lines.size()) - rows, 0);
    top = std::clamp(top, 0, last_top);
    std::string head(" ");
    head += title;
    if (!lines.empty()) {
      head += "   ( lines " + std::to_string(top + 1) + " to " +
              std::to_string(std::min(top + rows, static_cast<int>(lines.size()))) + " of " +
              std::to_string(lines.size()) + " )";
    }
    PutRow(0, head, kTitleAttr);
    for (int row = 0; row < rows; ++row) {
      const auto index = static_cast<std::size_t>(top + row);
      PutRow(row + 1, index < lines.size() ? " " + lines[index] : std::string(), kTextAttr);
    }
    PutRow(rows + 1, " Esc back   Arrows, PgUp, PgDn, Home, End scroll", kKeyAttr);
    GotoXY(ScreenColumns(), ScreenRows());

    const KeyPress press = ReadKeyPress();
    if (press.key == kKeyEscape || press.key == 'q' || press.key == 'Q') return;
    if (press.key != kKeyExtended) continue;
    switch (press.scan) {
      case kScanF3:
      case kScanF10:
        return;
      case kScanUp:
        --top;
        break;
      case kScanDown:
        ++top;
        break;
      case kScanPageUp:
        top -= rows;
        break;
      case kScanPageDown:
        top += rows;
        break;
      case kScanHome:
        top = 0;
        break;
      case kScanEnd:
        top = last_top;
        break;
      default:
        break;
    }
  }
}
