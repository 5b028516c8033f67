// One panel of the full-screen mode: a list of items (the calculator's
// variables, the saved files of the current directory, or the entries of the
// saved file opened), its cursor and marks, and how it is drawn at the size
// the screen gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PanelItem {
  std::string Name;  // a file's name whole, at any length
  std::uint8_t TypeId = 0;
  std::uint32_t Size = 0;
  std::int32_t Position = 0;  // an entry's offset in its saved file
  int Index = 0;              // and its number there, from 0
  bool IsFile = false;        // a saved file of the file list
  bool IsParent = false;      // "..": back to the file list
  bool Marked = false;
};

// Rows besides the list in a screen of panels: the title row, the frame's
// top, the column heads, the rule, the two rows under it, the frame's bottom
// and the key row.
inline constexpr int kRowsBesideList = 8;

struct Panel {
  std::vector<PanelItem> Items;
  int Cursor = 0;
  int Top = 0;    // the first item shown
  int Rows = 17;  // items shown at once

  // Moves the cursor by delta items, held within the list.
  void Move(int delta);
  void MoveTo(int index);
  // Space and Insert: marks or unmarks the item under the cursor ("..": none)
  // and moves on.
  void ToggleMark();
  int MarkedCount() const;
  std::uint32_t MarkedBytes() const;
  // The marked items, or the one under the cursor when none is marked
  // (never ".."); empty for an empty list.
  std::vector<PanelItem> Picked() const;
  const PanelItem* Current() const;
  // Whether anything but ".." is listed.
  bool HasItems() const;
};

// What a panel's frame shows besides its items.
struct PanelFrame {
  std::string_view Title;
  std::string_view Info;   // the row under the list
  std::string_view Empty;  // shown, wrapped to the panel, when there are no items
  bool Active = false;
  bool ShowsTypes = true;  // variables and entries; saved files have none
};

// Draws the panel into columns left .. left + width - 1 from row 1 down, with
// panel.Rows rows of items.
void DrawPanel(const Panel& panel, const PanelFrame& frame, int left, int width);
