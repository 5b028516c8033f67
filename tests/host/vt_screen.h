// A small model of a VT-style terminal for tests: it takes the bytes a program
// writes to its terminal and keeps the grid of characters (UTF-8) with their
// colours, the cursor, the scroll region and the modes the program set, so a
// test can look at what a user would see.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Take handles one byte at a time, and the parser state, half-read parameters and partial UTF-8
// characters live in members, so a sequence may be split between two Feed calls. Printable glyphs
// end in Put, line feeds in LineFeed and completed control sequences in Csi; these share one grid
// and a 0-based cursor.
class VtScreen {
 public:
  struct Cell {
    std::string text = " ";
    int foreground = -1;  // -1: the terminal's own; else 0..15
    int background = -1;  // -1: the terminal's own; else 0..7
    bool operator==(const Cell&) const = default;
  };

  VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
    grid_.assign(static_cast<std::size_t>(rows * columns), Cell{});
    bottom_ = rows - 1;
  }

  void Feed(std::string_view bytes) {
    for (char c : bytes) Take(static_cast<unsigned char>(c));
  }
  // Feeds what a run's whole output so far holds beyond what the last call
  // saw: for a watcher that is shown all of it each time.
  void FeedNew(std::string_view so_far) {
    // After 10 bytes seen, a text of 15 feeds bytes 10 to 14. The min keeps substr from throwing
    // when the text is shorter than last time; nothing is fed then. Bytes given straight to Feed
    // are not counted in followed_.
    Feed(so_far.substr(std::min(followed_, so_far.size())));
    followed_ = so_far.size();
  }

  const Cell& At(int row, int column) const {
    // Cells lie row after row: on 80 columns, row 2, column 5 is cell 165. The position is not
    // checked, so the caller must stay inside the grid.
    return grid_[static_cast<std::size_t>(row * columns_ + column)];
  }
  // The text of a row (0-based), trailing blanks kept.
  std::string Row(int row) const {
    std::string text;
    for (int x = 0; x < columns_; ++x) text += At(row, x).text;
    return text;
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool autowrap() const { return autowrap_; }
  bool attributes_reset() const { return foreground_ == -1 && background_ == -1; }
  bool full_scroll_region() const { return top_ == 0 && bottom_ == rows_ - 1; }
  int escapes_seen() const { return escapes_; }
  int scrolls_seen() const { return scrolls_; }

 private:
  enum class State { kText, kEscape, kCsi };

  Cell& CellAt(int row, int column) {
    return grid_[static_cast<std::size_t>(row * columns_ + column)];
  }
  // Erased and scrolled-in cells take the current background but the terminal's own foreground.
  Cell Blank() const { return Cell{" ", -1, background_}; }

  void ScrollUp() {
    ++scrolls_;
    // Rows are copied from the top down so that each is read before it is overwritten. Rows
    // outside the region and the cursor stay as they are.
    for (int y = top_; y < bottom_; ++y) {
      for (int x = 0; x < columns_; ++x) CellAt(y, x) = CellAt(y + 1, x);
    }
    for (int x = 0; x < columns_; ++x) CellAt(bottom_, x) = Blank();
  }

  void LineFeed() {
    // Scrolling happens just on the region's bottom row. A cursor below the region moves down to
    // the last screen row and then stays there. The column is kept in either case.
    if (row_ == bottom_) {
      ScrollUp();
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }

  void Put(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there and only marks a wrap, which the next
    // glyph carries out. A full bottom row therefore does not scroll until one more glyph comes.
    // With autowrap off, further glyphs overwrite the last cell.
    if (wrap_pending_) {
      wrap_pending_ = false;
      column_ = 0;
      LineFeed();
    }
    CellAt(row_, column_) = Cell{glyph, foreground_, background_};
    if (column_ < columns_ - 1) {
      ++column_;
    } else if (autowrap_) {
      wrap_pending_ = true;
    }
  }

  int Param(std::size_t i, int fallback) const {
    // A negative entry is a parameter left empty: "ESC[;5H" gives the fallback row and column 5.
    // An explicit 0 is returned as 0.
    if (i >= params_.size() || params_[i] < 0) return fallback;
    return params_[i];
  }

  void Sgr() {
    if (params_.empty()) params_.push_back(0);
    for (int p : params_) {
      if (p <= 0) {
        foreground_ = -1;
        background_ = -1;
      } else if (p >= 30 && p <= 37) {
        foreground_ = p - 30;
      } else if (p >= 90 && p <= 97) {
        // The bright colours follow the eight normal ones, so 91 becomes 9.
        foreground_ = p - 90 + 8;
      } else if (p >= 40 && p <= 47) {
        background_ = p - 40;
      } else if (p == 39) {
        foreground_ = -1;
      } else if (p == 49) {
        background_ = -1;
      }
    }
  }

  void Csi(char final) {
    ++escapes_;
    // A cursor move has to drop the waiting wrap, or the next glyph would land on the following
    // row instead of where the cursor was put.
    wrap_pending_ = false;
    if (private_) {
      const bool on = final == 'h';
      for (int p : params_) {
        if (p == 25) cursor_visible_ = on;
        if (p == 7) autowrap_ = on;
      }
      return;
    }
    switch (final) {
      case 'H':
      case 'f':
        // Positions arrive 1-based and are held within the screen: on 25 rows, 99 gives row 24 and
        // 0 gives row 0.
        row_ = std::min(std::max(Param(0, 1), 1), rows_) - 1;
        column_ = std::min(std::max(Param(1, 1), 1), columns_) - 1;
        break;
      case 'A':
        row_ = std::max(0, row_ - Param(0, 1));
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + Param(0, 1));
        break;
      case 'C':
        column_ = std::min(columns_ - 1, column_ + Param(0, 1));
        break;
      case 'D':
        column_ = std::max(0, column_ - Param(0, 1));
        break;
      case 'J': {
        const int mode = Param(0, 0);
        for (int y = 0; y < rows_; ++y) {
          for (int x = 0; x < columns_; ++x) {
            const bool after = y > row_ || (y == row_ && x >= column_);
            if (mode == 2 || (mode == 0 && after) || (mode == 1 && !after)) CellAt(y, x) = Blank();
          }
        }
        break;
      }
      case 'K': {
        const int mode = Param(0, 0);
        for (int x = 0; x < columns_; ++x) {
          if (mode == 2 || (mode == 0 && x >= column_) || (mode == 1 && x <= column_)) {
            CellAt(row_, x) = Blank();
          }
        }
        break;
      }
      case 'm':
        Sgr();
        break;
      case 'r':
        // Both margins are 1-based and inclusive: "3;10" makes top_ 2 and bottom_ 9. A region that
        // leaves the screen or has fewer than two rows falls back to the full screen.
        top_ = Param(0, 1) - 1;
        bottom_ = Param(1, rows_) - 1;
        if (top_ < 0 || bottom_ >= rows_ || top_ >= bottom_) {
          top_ = 0;
          bottom_ = rows_ - 1;
        }
        row_ = 0;
        column_ = 0;
        break;
      case 'S':
        for (int i = 0; i < Param(0, 1); ++i) ScrollUp();
        break;
      default:
        break;
    }
  }

  void Take(unsigned char byte) {
    if (state_ == State::kEscape) {
      if (byte == '[') {
        state_ = State::kCsi;
        params_.clear();
        // The first parameter starts as empty (-1), so the digit branch has an entry to fill: "25"
        // takes it from -1 to 2 to 25.
        params_.push_back(-1);
        private_ = false;
      } else {
        ++escapes_;
        state_ = State::kText;
      }
      return;
    }
    if (state_ == State::kCsi) {
      if (byte == '?') {
        private_ = true;
      } else if (byte >= '0' && byte <= '9') {
        int& p = params_.back();
        p = (p < 0 ? 0 : p * 10) + (byte - '0');
      } else if (byte == ';') {
        params_.push_back(-1);
      } else if (byte >= 0x40 && byte <= 0x7E) {
        // With no parameter given the list becomes empty, which Sgr reads as a reset.
        if (params_.size() == 1 && params_[0] < 0) params_.clear();
        Csi(static_cast<char>(byte));
        state_ = State::kText;
      }
      return;
    }
    // Bytes inside a multi-byte character must be collected before the control and printable
    // checks below see them.
    if (utf8_left_ > 0) {
      glyph_.push_back(static_cast<char>(byte));
      if (--utf8_left_ == 0) Put(glyph_);
      return;
    }
    switch (byte) {
      case 0x1B:
        state_ = State::kEscape;
        return;
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        return;
      case '\n':
        wrap_pending_ = false;
        LineFeed();
        return;
      case '\b':
        if (column_ > 0) --column_;
        return;
      case 7:
        return;
      default:
        break;
    }
    if (byte >= 0xC0) {
      glyph_.assign(1, static_cast<char>(byte));
      // The lead byte tells how many bytes follow: 0xC3 one, 0xE2 two, 0xF0 three.
      utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      return;
    }
    if (byte >= 0x20) Put(std::string(1, static_cast<char>(byte)));
  }

  int rows_;
  int columns_;
  std::vector<Cell> grid_;
  int row_ = 0;
  int column_ = 0;
  int top_ = 0;
  int bottom_ = 0;
  int foreground_ = -1;
  int background_ = -1;
  std::size_t followed_ = 0;
  bool cursor_visible_ = true;
  bool autowrap_ = true;
  bool wrap_pending_ = false;
  State state_ = State::kText;
  std::vector<int> params_;
  bool private_ = false;
  std::string glyph_;
  int utf8_left_ = 0;
  int escapes_ = 0;
  int scrolls_ = 0;
};

}  // namespace testing_support
