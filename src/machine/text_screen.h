// The colour text page (80 x 25, as DOS has it, unless a full-screen program
// gives it another size) and the console on top of it: a window in 1-based
// screen coordinates, a cursor relative to the window, writing that wraps at
// the window's right edge and scrolls only the window, attributes, and a
// transcript of all console text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Told of everything the console does, for a view of the screen on the host.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // Console text (code page 437) as it is written; EndLine comes as "\n".
  virtual void OnConsoleText(std::string_view text) = 0;
  // A cell, the window, the cursor or the attribute changed.
  virtual void OnScreenChanged() {}
};

class TextScreen {
 public:
  // The DOS page every command draws on.
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  // Coordinates of the display's cell writes are bytes.
  static constexpr int kMaxSide = 255;

  TextScreen();

  void Window(int x1, int y1, int x2, int y2);
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_x_; }
  int WhereY() const { return cursor_y_; }
  std::uint8_t attr() const { return attr_; }
  void set_attr(std::uint8_t attr);
  void TextMode80();
  void ClrScr();
  void WriteText(std::string_view text);
  void EndLine();
  void PutCell(int x, int y, std::uint8_t character, std::uint8_t attr);
  // A page of another size (held within 1 .. kMaxSide), blank, the window the
  // whole page and the cursor at its top left.
  void Resize(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // The 32-bit build clamps cursor moves to the window instead of ignoring them.
  void set_clamp_cursor(bool clamp) { clamp_cursor_ = clamp; }
  void set_observer(ScreenObserver* observer) { observer_ = observer; }

  // 0-based screen coordinates.
  const Cell& CellAt(int x, int y) const { return cells_[Index(x, y)]; }
  // The characters of one screen row, trailing blanks kept.
  std::string RowText(int y) const;
  const std::string& transcript() const { return transcript_; }

  int window_left() const { return left_; }
  int window_top() const { return top_; }
  int window_right() const { return right_; }
  int window_bottom() const { return bottom_; }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * columns_ + x); }
  int Width() const { return right_ - left_ + 1; }
  int Height() const { return bottom_ - top_ + 1; }
  void PutChar(std::uint8_t character);
  void LineFeed();
  void ScrollWindowUp();
  void Changed();

  int columns_ = kColumns;
  int rows_ = kRows;
  std::vector<Cell> cells_;
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int cursor_x_ = 1, cursor_y_ = 1;
  std::uint8_t attr_ = 0x07;
  bool clamp_cursor_ = false;
  std::string transcript_;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace machine
