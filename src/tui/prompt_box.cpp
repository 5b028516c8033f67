#include "tui/prompt_box.h"

#include <algorithm>

#include "display/screen_cells.h"
#include "platform/console.h"

namespace {

constexpr std::uint8_t kBoxAttr = 0x4F;  // white on red, as a warning stands out
constexpr std::uint8_t kFieldAttr = 0x0F;
constexpr int kBoxWidth = 62;
// As long as the program's file names may be.
constexpr std::size_t kMaxFileName = 255;

void (*backdrop)() = nullptr;

int BoxLeft() { return std::max(0, (ScreenColumns() - kBoxWidth) / 2); }

void BoxRow(int row, std::string_view text) {
  std::string line = "\xBA " + std::string(text.substr(0, kBoxWidth - 4));
  line.resize(kBoxWidth - 1, ' ');
  line += '\xBA';
  PutText(BoxLeft(), row, line, kBoxAttr);
}

// Draws a box of the given inner rows, centred; returns its first inner row.
int DrawBox(std::string_view title, int inner_rows) {
  const int top = std::max(1, (ScreenRows() - inner_rows - 2) / 2);
  std::string edge(kBoxWidth, '\xCD');
  edge.front() = '\xC9';
  edge.back() = '\xBB';
  std::string heading = " ";  // appended: see DrawPanel
  heading += title.substr(0, kBoxWidth - 6);
  heading += ' ';
  edge.replace(static_cast<std::size_t>((kBoxWidth - static_cast<int>(heading.size())) / 2),
               heading.size(), heading);
  PutText(BoxLeft(), top, edge, kBoxAttr);
  for (int i = 0; i < inner_rows; ++i) BoxRow(top + 1 + i, "");
  std::string bottom(kBoxWidth, '\xCD');
  bottom.front() = '\xC8';
  bottom.back() = '\xBC';
  PutText(BoxLeft(), top + inner_rows + 1, bottom, kBoxAttr);
  return top + 1;
}

// The box with its lines and a last line under an empty one; returns the row
// after the lines.
int DrawLines(std::string_view title, const std::vector<std::string>& lines, int extra_rows) {
  const int first = DrawBox(title, static_cast<int>(lines.size()) + extra_rows);
  for (std::size_t i = 0; i < lines.size(); ++i) BoxRow(first + static_cast<int>(i), lines[i]);
  return first + static_cast<int>(lines.size());
}

// The key that answers a box drawn by draw; a change of size redraws both.
template <typename Draw>
KeyPress Answer(const Draw& draw) {
  for (;;) {
    draw();
    const KeyPress press = ReadKeyPress();
    if (!press.Resized()) return press;
    if (backdrop != nullptr) backdrop();
  }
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

void SetBoxBackdrop(void (*draw)()) { backdrop = draw; }

void ShowMessageBox(std::string_view title, const std::vector<std::string>& lines) {
  Answer([&] { BoxRow(DrawLines(title, lines, 2) + 1, "Press any key to continue"); });
}

bool AskYesNo(std::string_view title, const std::vector<std::string>& lines) {
  const KeyPress press =
      Answer([&] { BoxRow(DrawLines(title, lines, 2) + 1, "( Y )es or ( N )o ?"); });
  return press.key == 'y' || press.key == 'Y';
}

ReplaceAnswer AskReplace(std::string_view title, const std::vector<std::string>& lines) {
  for (;;) {
    const KeyPress press = Answer([&] {
      BoxRow(DrawLines(title, lines, 2) + 1, "( R )eplace, ( S )kip, replace ( A )ll, ( C )ancel");
    });
    switch (press.key) {
      case 'r':
      case 'R':
        return ReplaceAnswer::kReplace;
      case 's':
      case 'S':
        return ReplaceAnswer::kSkip;
      case 'a':
      case 'A':
        return ReplaceAnswer::kReplaceAll;
      case 'c':
      case 'C':
      case kKeyEscape:
        return ReplaceAnswer::kCancel;
      default:
        break;
    }
  }
}

bool AskText(std::string_view title, std::string_view label, std::string* text, std::size_t limit) {
  const std::size_t field = kBoxWidth - 6;
  for (;;) {
    const KeyPress press = Answer([&] {
      const int row = DrawLines(title, {std::string(label)}, 3);
      BoxRow(row + 2, "Enter accepts, Esc cancels");
      // A text longer than the field shows its end, where typing goes on.
      std::string shown = *text + '_';
      if (shown.size() > field + 1) shown.erase(0, shown.size() - field - 1);
      shown.resize(field + 1, ' ');
      PutText(BoxLeft() + 2, row, shown, kFieldAttr);
    });
    if (press.key == kKeyEscape) return false;
    if (press.key == kKeyEnter) return !text->empty();
    if (press.key == kKeyBackspace) {
      if (!text->empty()) text->pop_back();
    } else if (press.key >= 0x20 && press.key < 0x7F && text->size() < limit) {
      text->push_back(static_cast<char>(press.key));
    }
  }
}

bool AskFileName(std::string_view title, std::string* name) {
  return AskText(title, "File name :", name, kMaxFileName);
}
