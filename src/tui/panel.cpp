/*
 * Keeps a scrolling list with marks and a cursor, and paints it inside a frame. MoveTo keeps
 * Cursor and Top in range, so after a change of Items or Rows it has to be called before Current
 * or DrawPanel. DrawPanel turns the visible items into rows of exactly the frame's width, coloured
 * by cursor and mark, and changes nothing in the panel itself.
 */
#include "tui/panel.h"

#include <algorithm>
#include <string>

#include "calc/ti86_link.h"
#include "display/screen_cells.h"
#include "platform/console.h"
#include "platform/visible_text.h"

namespace {

// Row 0 is left to the caller's title row. The frame's top is row 1, the column heads are row 2
// and the list starts at row 3.
constexpr int kTopRow = 1;
constexpr int kListRow = 3;
// Columns of an item's name, type and size with types; saved files have
// their size in the last ten columns.
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kSizeWidth = 8;
constexpr std::size_t kFileSizeWidth = 9;

constexpr std::uint8_t kFrameAttr = 0x1B;
constexpr std::uint8_t kTextAttr = 0x1F;
constexpr std::uint8_t kHeadAttr = 0x1E;
constexpr std::uint8_t kMarkedAttr = 0x1E;
constexpr std::uint8_t kCursorAttr = 0x30;
// Joins the cursor's background with the marked item's foreground, so that both can be seen on one
// row.
constexpr std::uint8_t kCursorMarkedAttr = 0x3E;
constexpr std::uint8_t kActiveTitleAttr = 0x30;

// Code page 437's double-line box.
constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';
constexpr char kTeeLeft = '\xC7';
constexpr char kTeeRight = '\xB6';
constexpr char kThin = '\xC4';

// Both cuts and pads, so the result is exactly width characters and overwrites whatever stood in
// the field.
std::string Fit(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// Unlike Fit this does not cut: a number wider than its field keeps all its digits and pushes the
// line out instead.
std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

// The type column takes what the name and size leave.
std::size_t TypeWidth(std::size_t inner) { return inner - 1 - kNameWidth - 1 - kSizeWidth - 5; }

std::string ItemLine(const PanelItem& item, bool shows_types, std::size_t inner) {
  std::string line(1, item.Marked ? '*' : ' ');
  if (item.IsParent) return line + Fit("..", inner - 1);
  // A name from outside shows its control characters, as every listing does.
  const std::string name = VisibleText(item.Name);
  if (!shows_types) {
    // In a panel 40 wide inner is 38, so the name gets 27 columns: 1 + 27 + 9 is 37, and the last
    // Fit adds a blank.
    line += Fit(name, inner - 2 - kFileSizeWidth);
    line += RightAligned(std::to_string(item.Size), kFileSizeWidth);
  } else {
    line += Fit(name, kNameWidth);
    line += ' ';
    // With inner 38 the type gets 15 columns: 1 + 8 + 1 + 15 + 8 is 33, which leaves five blanks
    // after the size.
    line += Fit(TheCalculator->TypeName(item.TypeId).view(), TypeWidth(inner));
    line += RightAligned(std::to_string(item.Size), kSizeWidth);
  }
  return Fit(line, inner);
}

std::string HeadLine(bool shows_types, std::size_t inner) {
  if (!shows_types) return Fit(" Name", inner - 6) + "Size";
  return " Name     " + Fit("Type", TypeWidth(inner)) + RightAligned("Size", kSizeWidth);
}

void HorizontalRule(int left, int width, int row, char first, char fill, char last) {
  // The width must be at least 1, as front and back need a character to replace.
  std::string rule(static_cast<std::size_t>(width), fill);
  rule.front() = first;
  rule.back() = last;
  PutText(left, row, rule, kFrameAttr);
}

void InnerRow(int left, int width, int row, std::string_view text, std::uint8_t attr) {
  // The cast gives the byte 0xBA even where plain char is signed.
  PutCell(left, row, static_cast<std::uint8_t>(kVertical), kFrameAttr);
  PutText(left + 1, row, Fit(text, static_cast<std::size_t>(width - 2)), attr);
  PutCell(left + width - 1, row, static_cast<std::uint8_t>(kVertical), kFrameAttr);
}

// The text in lines of at most width characters, broken at blanks and at
// each line end.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.find('\n', at));
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    const std::string_view word = text.substr(at, stop - at);
    // The 1 counts the blank that would join the word to the line. A word longer than width is not
    // split but gets a line to itself.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    // Two blanks in a row give an empty word, which adds no second blank.
    if (!line.empty() && !word.empty()) line += ' ';
    line += word;
    if (stop < text.size() && text[stop] == '\n') {
      lines.push_back(line);
      line.clear();
    }
    at = stop + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// With 30 items, 10 rows and Top 0, index 12 scrolls Top to 3, so the cursor is on the bottom row.
// The last clamp holds Top to 20 there, so that no rows stay blank below a long list. An empty
// list gives 0 for both.
void Panel::MoveTo(int index) {
  const int last = static_cast<int>(Items.size()) - 1;
  const int rows = std::max(Rows, 1);
  Cursor = std::clamp(index, 0, std::max(last, 0));
  if (Cursor < Top) Top = Cursor;
  if (Cursor >= Top + rows) Top = Cursor - rows + 1;
  Top = std::clamp(Top, 0, std::max(last - rows + 1, 0));
}

void Panel::Move(int delta) { MoveTo(Cursor + delta); }

// Steps on after marking, so that repeated presses mark a run of items. The .. row is stepped over
// unmarked.
void Panel::ToggleMark() {
  if (Items.empty()) return;
  PanelItem& item = Items[static_cast<std::size_t>(Cursor)];
  if (!item.IsParent) item.Marked = !item.Marked;
  Move(1);
}

int Panel::MarkedCount() const {
  return static_cast<int>(
      std::count_if(Items.begin(), Items.end(), [](const PanelItem& item) { return item.Marked; }));
}

std::uint32_t Panel::MarkedBytes() const {
  std::uint32_t bytes = 0;
  for (const PanelItem& item : Items) {
    if (item.Marked) bytes += item.Size;
  }
  return bytes;
}

// Marked items win, in list order; without marks it is the item under the cursor. The .. row is
// not picked, since ToggleMark does not mark it either. Copies are returned, so they outlast a
// rebuild of Items.
std::vector<PanelItem> Panel::Picked() const {
  std::vector<PanelItem> picked;
  for (const PanelItem& item : Items) {
    if (item.Marked) picked.push_back(item);
  }
  const PanelItem* current = Current();
  if (picked.empty() && current != nullptr && !current->IsParent) picked.push_back(*current);
  return picked;
}

// The pointer holds only until Items changes. Cursor is 0 even for an empty list, hence the test
// first.
const PanelItem* Panel::Current() const {
  if (Items.empty()) return nullptr;
  return &Items[static_cast<std::size_t>(Cursor)];
}

bool Panel::HasItems() const {
  return std::any_of(Items.begin(), Items.end(),
                     [](const PanelItem& item) { return !item.IsParent; });
}

void DrawPanel(const Panel& panel, const PanelFrame& frame, int left, int width) {
  const auto inner = static_cast<std::size_t>(width - 2);
  const int separator_row = kListRow + panel.Rows;
  HorizontalRule(left, width, kTopRow, kTopLeft, kHorizontal, kTopRight);
  // Appended rather than " " + ...: g++ 12 at -O2 warns falsely on the latter.
  std::string title = " ";
  // Leaves room for the two blanks and the corners: at width 40 the title takes at most 36 columns
  // and starts 2 in.
  title += frame.Title.substr(0, inner - 4);
  title += ' ';
  PutText(left + (width - static_cast<int>(title.size())) / 2, kTopRow, title,
          frame.Active ? kActiveTitleAttr : kFrameAttr);

  InnerRow(left, width, kTopRow + 1, HeadLine(frame.ShowsTypes, inner), kHeadAttr);
  const std::vector<std::string> empty =
      panel.HasItems() ? std::vector<std::string>{} : Wrapped(frame.Empty, inner - 4);
  for (int row = 0; row < panel.Rows; ++row) {
    const int index = panel.Top + row;
    std::string text;
    std::uint8_t attr = kTextAttr;
    if (index < static_cast<int>(panel.Items.size())) {
      const PanelItem& item = panel.Items[static_cast<std::size_t>(index)];
      text = ItemLine(item, frame.ShowsTypes, inner);
      // Only the panel in hand shows its cursor, while marks show in both.
      const bool cursor = frame.Active && index == panel.Cursor;
      attr = cursor ? (item.Marked ? kCursorMarkedAttr : kCursorAttr)
                    : (item.Marked ? kMarkedAttr : kTextAttr);
    } else {
      const auto line = static_cast<std::size_t>(index - static_cast<int>(panel.Items.size()));
      if (line < empty.size()) text = "   " + empty[line];
    }
    InnerRow(left, width, kListRow + row, text, attr);
  }
  HorizontalRule(left, width, separator_row, kTeeLeft, kThin, kTeeRight);
  std::string info = " ";
  info += frame.Info;
  InnerRow(left, width, separator_row + 1, info, kTextAttr);
  std::string marks = " Marked : ";
  marks += std::to_string(panel.MarkedCount());
  marks += " ( ";
  marks += std::to_string(panel.MarkedBytes());
  marks += " bytes )";
  InnerRow(left, width, separator_row + 2, marks, kTextAttr);
  HorizontalRule(left, width, separator_row + 3, kBottomLeft, kHorizontal, kBottomRight);
}
