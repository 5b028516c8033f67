#include "tui/prompt_box.h"

#include <algorithm>

#include "display/screen_cells.h"
#include "platform/console.h"

namespace {

constexpr std::uint8_t kBoxAttr = 0x4F;  // white on red, as a warning stands out
constexpr std::uint8_t kFieldAttr = 0x0F;
constexpr int kBoxWidth = 62;
constexpr int kLeft = (kScreenColumns - kBoxWidth) / 2;
constexpr std::size_t kNameLimit = 56;

void BoxRow(int row, std::string_view text) {
  std::string line = "\xBA " + std::string(text.substr(0, kBoxWidth - 4));
  line.resize(kBoxWidth - 1, ' ');
  line += '\xBA';
  PutText(kLeft, static_cast<std::uint8_t>(row), line, kBoxAttr);
}

// Draws a box of the given inner rows, centred; returns its first inner row.
int DrawBox(std::string_view title, int inner_rows) {
  const int top = std::max(1, (kScreenRows - inner_rows - 2) / 2);
  std::string edge(kBoxWidth, '\xCD');
  edge.front() = '\xC9';
  edge.back() = '\xBB';
  std::string heading = " ";  // appended: see DrawPanel
  heading += title.substr(0, kBoxWidth - 6);
  heading += ' ';
  edge.replace(static_cast<std::size_t>((kBoxWidth - static_cast<int>(heading.size())) / 2),
               heading.size(), heading);
  PutText(kLeft, static_cast<std::uint8_t>(top), edge, kBoxAttr);
  for (int i = 0; i < inner_rows; ++i) BoxRow(top + 1 + i, "");
  std::string bottom(kBoxWidth, '\xCD');
  bottom.front() = '\xC8';
  bottom.back() = '\xBC';
  PutText(kLeft, static_cast<std::uint8_t>(top + inner_rows + 1), bottom, kBoxAttr);
  return top + 1;
}

int DrawLines(std::string_view title, const std::vector<std::string>& lines, int extra_rows) {
  const int first = DrawBox(title, static_cast<int>(lines.size()) + extra_rows);
  for (std::size_t i = 0; i < lines.size(); ++i) BoxRow(first + static_cast<int>(i), lines[i]);
  return first + static_cast<int>(lines.size());
}

}  // namespace

KeyPress ReadKeyPress() {
  // A terminal gone away answers Escape: prompts cancel and the mode ends,
  // rather than taking the stand-in key for Enter.
  if (!ConsoleIsTerminal()) return {kKeyEscape, 0};
  KeyPress press;
  press.key = ReadKey();
  if (press.key == kKeyExtended) press.scan = ReadKey();
  return press;
}

void ShowMessageBox(std::string_view title, const std::vector<std::string>& lines) {
  const int row = DrawLines(title, lines, 2);
  BoxRow(row + 1, "Press any key to continue");
  ReadKeyPress();
}

bool AskYesNo(std::string_view title, const std::vector<std::string>& lines) {
  const int row = DrawLines(title, lines, 2);
  BoxRow(row + 1, "( Y )es or ( N )o ?");
  const KeyPress press = ReadKeyPress();
  return press.key == 'y' || press.key == 'Y';
}

bool AskFileName(std::string_view title, std::string* name) {
  const int row = DrawLines(title, {"File name :"}, 3);
  BoxRow(row + 2, "Enter accepts, Esc cancels");
  const int field_row = row;
  for (;;) {
    std::string shown = *name + '_';
    shown.resize(kNameLimit + 1, ' ');
    PutText(kLeft + 2, static_cast<std::uint8_t>(field_row), shown, kFieldAttr);
    const KeyPress press = ReadKeyPress();
    if (press.key == kKeyEscape) return false;
    if (press.key == kKeyEnter) return !name->empty();
    if (press.key == kKeyBackspace) {
      if (!name->empty()) name->pop_back();
    } else if (press.key >= 0x20 && press.key < 0x7F && name->size() < kNameLimit) {
      name->push_back(static_cast<char>(press.key));
    }
  }
}
