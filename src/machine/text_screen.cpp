/*
 * Keeps a page of character cells and a console that writes into a rectangle of it. The rectangle
 * is held in 1-based page coordinates, the cursor relative to the rectangle and the cells 0-based,
 * so drawing converts between the three. Text passes through PutChar, which wraps and may scroll;
 * the observer hears of a screen change once per public call, not per character.
 */
#include "machine/text_screen.h"

#include <algorithm>

namespace machine {

TextScreen::TextScreen() : cells_(static_cast<std::size_t>(kColumns * kRows)) {}

void TextScreen::Resize(int columns, int rows) {
  columns_ = std::clamp(columns, 1, kMaxSide);
  rows_ = std::clamp(rows, 1, kMaxSide);
  cells_.assign(static_cast<std::size_t>(columns_ * rows_), Cell{' ', attr_});
  left_ = 1;
  top_ = 1;
  right_ = columns_;
  bottom_ = rows_;
  cursor_x_ = 1;
  cursor_y_ = 1;
  Changed();
}

void TextScreen::Changed() {
  if (observer_ != nullptr) observer_->OnScreenChanged();
}

// A rectangle that is off the page or inverted is ignored whole, leaving window and cursor as they
// were.
void TextScreen::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > columns_ || y2 > rows_ || x1 > x2 || y1 > y2) return;
  left_ = x1;
  top_ = y1;
  right_ = x2;
  bottom_ = y2;
  cursor_x_ = 1;
  cursor_y_ = 1;
  Changed();
}

void TextScreen::GotoXY(int x, int y) {
  // In an 80-column window x = 90 becomes 80 when clamping; otherwise the whole move is dropped, y
  // included.
  if (clamp_cursor_) {
    x = std::clamp(x, 1, Width());
    y = std::clamp(y, 1, Height());
  } else if (x < 1 || x > Width() || y < 1 || y > Height()) {
    return;
  }
  cursor_x_ = x;
  cursor_y_ = y;
  Changed();
}

void TextScreen::set_attr(std::uint8_t attr) {
  attr_ = attr;
  Changed();
}

void TextScreen::TextMode80() {
  left_ = 1;
  top_ = 1;
  right_ = columns_;
  bottom_ = rows_;
  // Set before ClrScr, which fills with the current attribute.
  attr_ = 0x07;
  ClrScr();
}

void TextScreen::ClrScr() {
  for (int y = top_; y <= bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) {
      cells_[Index(x - 1, y - 1)] = Cell{' ', attr_};
    }
  }
  cursor_x_ = 1;
  cursor_y_ = 1;
  Changed();
}

// Rows are copied from the top down, so each is read before it is overwritten; a one-row window is
// only blanked.
void TextScreen::ScrollWindowUp() {
  for (int y = top_; y < bottom_; ++y) {
    for (int x = left_; x <= right_; ++x) {
      cells_[Index(x - 1, y - 1)] = cells_[Index(x - 1, y)];
    }
  }
  for (int x = left_; x <= right_; ++x) {
    cells_[Index(x - 1, bottom_ - 1)] = Cell{' ', attr_};
  }
}

void TextScreen::LineFeed() {
  if (cursor_y_ < Height()) {
    ++cursor_y_;
  } else {
    ScrollWindowUp();
  }
}

void TextScreen::PutChar(std::uint8_t character) {
  switch (character) {
    case 7:  // bell
      return;
    case 8:  // backspace
      if (cursor_x_ > 1) --cursor_x_;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      cursor_x_ = 1;
      return;
    default:
      break;
  }
  // Window edge and cursor both count from 1: left_ = 10 with cursor 1 gives column 9 of the
  // 0-based page.
  const int x = left_ + cursor_x_ - 2;
  const int y = top_ + cursor_y_ - 2;
  cells_[Index(x, y)] = Cell{character, attr_};
  if (cursor_x_ < Width()) {
    ++cursor_x_;
  } else {
    // The wrap comes as soon as the last column is filled, so a character in the bottom right
    // corner scrolls at once.
    cursor_x_ = 1;
    LineFeed();
  }
}

void TextScreen::WriteText(std::string_view text) {
  if (text.empty()) return;
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  transcript_.append(text);
  if (observer_ != nullptr) observer_->OnConsoleText(text);
  Changed();
}

void TextScreen::EndLine() {
  cursor_x_ = 1;
  LineFeed();
  transcript_.push_back('\n');
  if (observer_ != nullptr) observer_->OnConsoleText("\n");
  Changed();
}

void TextScreen::PutCell(int x, int y, std::uint8_t character, std::uint8_t attr) {
  if (x < 0 || x >= columns_ || y < 0 || y >= rows_) return;
  cells_[Index(x, y)] = Cell{character, attr};
  Changed();
}

std::string TextScreen::RowText(int y) const {
  std::string row;
  for (int x = 0; x < columns_; ++x) row.push_back(static_cast<char>(CellAt(x, y).character));
  return row;
}

}  // namespace machine
