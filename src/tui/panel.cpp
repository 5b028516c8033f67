#include "tui/panel.h"

#include <algorithm>
#include <string>

#include "calc/ti86_link.h"
#include "display/screen_cells.h"

namespace {

constexpr int kWidth = 40;
constexpr int kInner = kWidth - 2;
constexpr int kTopRow = 1;
constexpr int kListRow = 3;
constexpr int kSeparatorRow = kListRow + kPanelRows;
constexpr int kInfoRow = kSeparatorRow + 1;
constexpr int kMarksRow = kInfoRow + 1;
constexpr int kBottomRow = kMarksRow + 1;

constexpr std::uint8_t kFrameAttr = 0x1B;
constexpr std::uint8_t kTextAttr = 0x1F;
constexpr std::uint8_t kHeadAttr = 0x1E;
constexpr std::uint8_t kMarkedAttr = 0x1E;
constexpr std::uint8_t kCursorAttr = 0x30;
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

std::string Fit(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string RightAligned(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), ' ') + std::string(text);
}

std::string ItemLine(const PanelItem& item, bool shows_types) {
  std::string line(1, item.Marked ? '*' : ' ');
  if (item.IsParent) return line + Fit("..", kInner - 1);
  if (!shows_types) {
    line += Fit(item.Name, 27);
    line += RightAligned(std::to_string(item.Size), 9);
  } else {
    line += Fit(item.Name, 8);
    line += ' ';
    line += Fit(TheCalculator->TypeName(item.TypeId).view(), 15);
    line += RightAligned(std::to_string(item.Size), 8);
  }
  return Fit(line, kInner);
}

void HorizontalRule(int left, int row, char first, char fill, char last) {
  std::string rule(kWidth, fill);
  rule.front() = first;
  rule.back() = last;
  PutText(static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(row), rule, kFrameAttr);
}

void InnerRow(int left, int row, std::string_view text, std::uint8_t attr) {
  PutCell(static_cast<std::uint8_t>(left), static_cast<std::uint8_t>(row),
          static_cast<std::uint8_t>(kVertical), kFrameAttr);
  PutText(static_cast<std::uint8_t>(left + 1), static_cast<std::uint8_t>(row), Fit(text, kInner),
          attr);
  PutCell(static_cast<std::uint8_t>(left + kWidth - 1), static_cast<std::uint8_t>(row),
          static_cast<std::uint8_t>(kVertical), kFrameAttr);
}

// True when the panel has nothing to list but "..", so it says so.
bool Lists(const Panel& panel) {
  return std::all_of(panel.Items.begin(), panel.Items.end(),
                     [](const PanelItem& item) { return item.IsParent; });
}

}  // namespace

void Panel::MoveTo(int index) {
  const int last = static_cast<int>(Items.size()) - 1;
  Cursor = std::clamp(index, 0, std::max(last, 0));
  if (Cursor < Top) Top = Cursor;
  if (Cursor >= Top + kPanelRows) Top = Cursor - kPanelRows + 1;
  Top = std::clamp(Top, 0, std::max(last - kPanelRows + 1, 0));
}

void Panel::Move(int delta) { MoveTo(Cursor + delta); }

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

std::vector<PanelItem> Panel::Picked() const {
  std::vector<PanelItem> picked;
  for (const PanelItem& item : Items) {
    if (item.Marked) picked.push_back(item);
  }
  const PanelItem* current = Current();
  if (picked.empty() && current != nullptr && !current->IsParent) picked.push_back(*current);
  return picked;
}

const PanelItem* Panel::Current() const {
  if (Items.empty()) return nullptr;
  return &Items[static_cast<std::size_t>(Cursor)];
}

void DrawPanel(const Panel& panel, const PanelFrame& frame, int left) {
  HorizontalRule(left, kTopRow, kTopLeft, kHorizontal, kTopRight);
  // Appended rather than " " + ...: g++ 12 at -O2 warns falsely on the latter.
  std::string title = " ";
  title += frame.Title.substr(0, kInner - 4);
  title += ' ';
  PutText(static_cast<std::uint8_t>(left + (kWidth - static_cast<int>(title.size())) / 2), kTopRow,
          title, frame.Active ? kActiveTitleAttr : kFrameAttr);

  InnerRow(left, kTopRow + 1,
           frame.ShowsTypes ? " Name     Type               Size"
                            : " Name                           Size",
           kHeadAttr);
  for (int row = 0; row < kPanelRows; ++row) {
    const int index = panel.Top + row;
    std::string text;
    std::uint8_t attr = kTextAttr;
    if (index < static_cast<int>(panel.Items.size())) {
      const PanelItem& item = panel.Items[static_cast<std::size_t>(index)];
      text = ItemLine(item, frame.ShowsTypes);
      const bool cursor = frame.Active && index == panel.Cursor;
      attr = cursor ? (item.Marked ? kCursorMarkedAttr : kCursorAttr)
                    : (item.Marked ? kMarkedAttr : kTextAttr);
    } else if (index == static_cast<int>(panel.Items.size()) && Lists(panel)) {
      text = "   " + std::string(frame.Empty);
    }
    InnerRow(left, kListRow + row, text, attr);
  }
  HorizontalRule(left, kSeparatorRow, kTeeLeft, kThin, kTeeRight);
  std::string info = " ";
  info += frame.Info;
  InnerRow(left, kInfoRow, info, kTextAttr);
  std::string marks = " Marked : ";
  marks += std::to_string(panel.MarkedCount());
  marks += " ( ";
  marks += std::to_string(panel.MarkedBytes());
  marks += " bytes )";
  InnerRow(left, kMarksRow, marks, kTextAttr);
  HorizontalRule(left, kBottomRow, kBottomLeft, kHorizontal, kBottomRight);
}
