// The emulated PC's text screen on a Linux terminal, as a DOS user would see
// it: the cells in their colours (code page 437 as UTF-8) and the cursor.
// Frames carry only the cells that changed; a scrolled window is moved with a
// scroll region instead of being redrawn. A page of a new size is drawn
// afresh. The owner decides when to draw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/text_screen.h"

namespace machine {

class TerminalView final : public ScreenObserver {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  // rows and columns are the terminal's size.
  TerminalView(const TextScreen& screen, Sink sink, int rows, int columns);

  // The cells are drawn from the page; console text needs nothing more.
  void OnConsoleText(std::string_view) override {}
  void OnScreenChanged() override { dirty_ = true; }

  // Takes over the terminal: pushes what it held into the scroll-back, clears
  // it and turns off line wrapping.
  void Begin();
  // Draws what changed since the last frame (nothing when nothing did).
  void Draw();
  // Draws the last frame, leaves the cursor where the next shell prompt goes
  // and gives the terminal back its modes.
  void Finish();
  // The next frame redraws everything, at a new size.
  void Resize(int rows, int columns);
  void Invalidate();

  // Off: the same frames without any colour or other attribute.
  void set_colour(bool colour) {
    colour_ = colour;
    Invalidate();
  }

  bool dirty() const { return dirty_; }
  // The terminal row (1-based) where the cursor was last put, for an
  // emergency restore from a signal handler.
  int cursor_row() const { return cursor_row_; }
  // Bytes that give a terminal its modes back; safe to write at any time.
  static std::string_view RestoreModes();

 private:
  struct Shown {
    std::uint8_t character = ' ';
    std::uint8_t attr = 0x07;
    bool valid = false;
  };

  int ViewTop() const;
  void ScrollWindow(std::string& out, int view_top);
  void DrawRow(std::string& out, int y, int view_top);
  void MoveTo(std::string& out, int row, int column);
  void SetAttr(std::string& out, std::uint8_t attr);
  Shown& ShownAt(int x, int y) { return shown_[static_cast<std::size_t>(y * shown_columns_ + x)]; }

  const TextScreen& screen_;
  Sink sink_;
  int rows_;
  int columns_;
  bool dirty_ = true;
  bool full_ = true;
  int shown_view_top_ = 0;
  // What the terminal shows of the page, at the page's size when drawn.
  std::vector<Shown> shown_;
  int shown_columns_ = 0;
  int shown_rows_ = 0;
  // What the terminal holds now: its attribute and cursor (-1: unknown).
  int sgr_attr_ = -1;
  int term_row_ = -1;
  int term_column_ = -1;
  int cursor_row_ = 1;
  bool colour_ = true;
};

// False when the environment sets NO_COLOR to anything but the empty text.
bool ColourWantedByEnvironment();

}  // namespace machine
