#include "machine/host/console/terminal_view.h"

#include <algorithm>
#include <cstdlib>

#include "machine/host/console/cp437.h"

namespace machine {
namespace {

// DOS colour numbers in the order of the terminal's eight basic colours.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Cells of one row that may stay unchanged inside a run before a new cursor
// move is cheaper than writing them again.
constexpr int kMaxGap = 4;

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

bool IsBlank(const Cell& cell) {
  return (cell.character == ' ' || cell.character == 0) && (cell.attr & 0x70) == 0;
}

}  // namespace

TerminalView::TerminalView(const TextScreen& screen, Sink sink, int rows, int columns)
    : screen_(screen), sink_(std::move(sink)) {
  Resize(rows, columns);
}

std::string_view TerminalView::RestoreModes() { return "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h"; }

void TerminalView::Resize(int rows, int columns) {
  rows_ = std::max(1, rows);
  columns_ = std::max(1, columns);
  Invalidate();
}

void TerminalView::Invalidate() {
  full_ = true;
  dirty_ = true;
}

// A terminal shorter than the page shows its lower part once anything lies
// there or the cursor has gone there: the status rows matter more than the
// title.
int TerminalView::ViewTop() const {
  const int page_rows = screen_.rows();
  const int page_columns = screen_.columns();
  if (rows_ >= page_rows) return 0;
  const int cursor_y = screen_.window_top() + screen_.WhereY() - 2;
  if (cursor_y >= rows_) return page_rows - rows_;
  for (int y = rows_; y < page_rows; ++y) {
    for (int x = 0; x < page_columns; ++x) {
      if (!IsBlank(screen_.CellAt(x, y))) return page_rows - rows_;
    }
  }
  return 0;
}

void TerminalView::MoveTo(std::string& out, int row, int column) {
  if (row == term_row_ && column == term_column_) return;
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
  term_row_ = row;
  term_column_ = column;
}

bool ColourWantedByEnvironment() {
  // Any value but the empty one asks for no colour.
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

void TerminalView::SetAttr(std::string& out, std::uint8_t attr) {
  // Without colour every cell is drawn in the terminal's own.
  if (!colour_) attr = 0x07;
  if (attr == sgr_attr_) return;
  sgr_attr_ = attr;
  // Plain light grey on black is the terminal's own colours; anything else is
  // drawn in the DOS colours.
  if (attr == 0x07) {
    out += "\x1b[0m";
    return;
  }
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, (foreground < 8 ? 30 : 90) + kAnsiColour[foreground & 7]);
  out += ';';
  AppendNumber(out, 40 + kAnsiColour[background]);
  if ((attr & 0x80) != 0) out += ";5";
  out += 'm';
}

void TerminalView::Begin() {
  std::string out = "\x1b[0m";
  out.append(static_cast<std::size_t>(rows_), '\n');
  out += "\x1b[?7l";
  sink_(out);
  Invalidate();
  Draw();
}

// When the window has scrolled since the last frame, the terminal scrolls the
// same rows, so only the new lines need drawing.
void TerminalView::ScrollWindow(std::string& out, int view_top) {
  const int page_columns = screen_.columns();
  if (screen_.window_left() != 1 || screen_.window_right() != page_columns) return;
  const int top = screen_.window_top() - 1;
  const int bottom = screen_.window_bottom() - 1;
  const int height = bottom - top + 1;
  if (height < 3 || top < view_top || bottom >= view_top + rows_) return;
  const int width = std::min(page_columns, columns_);
  auto row_equal = [&](int new_y, int shown_y) {
    for (int x = 0; x < width; ++x) {
      const Cell& cell = screen_.CellAt(x, new_y);
      const Shown& shown = ShownAt(x, shown_y);
      if (!shown.valid || shown.character != cell.character || shown.attr != cell.attr) {
        return false;
      }
    }
    return true;
  };
  int unshifted = 0;
  for (int y = top; y <= bottom; ++y) unshifted += row_equal(y, y) ? 1 : 0;
  if (unshifted == height) return;
  int best = 0;
  int best_matches = unshifted;
  for (int k = 1; k < height; ++k) {
    int matches = 0;
    for (int y = top; y + k <= bottom; ++y) matches += row_equal(y, y + k) ? 1 : 0;
    if (matches > best_matches && 2 * matches >= height - k) {
      best = k;
      best_matches = matches;
    }
  }
  if (best == 0) return;

  SetAttr(out, 0x07);  // the lines that come in are blank
  out += "\x1b[";
  AppendNumber(out, top - view_top + 1);
  out += ';';
  AppendNumber(out, bottom - view_top + 1);
  out += 'r';
  out += "\x1b[";
  AppendNumber(out, bottom - view_top + 1);
  out += ";1H";
  out.append(static_cast<std::size_t>(best), '\n');
  out += "\x1b[r";
  term_row_ = -1;
  term_column_ = -1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = 0; x < page_columns; ++x) {
      ShownAt(x, y) = y + best <= bottom ? ShownAt(x, y + best) : Shown{' ', 0x07, true};
    }
  }
}

void TerminalView::DrawRow(std::string& out, int y, int view_top) {
  const int width = std::min(screen_.columns(), columns_);
  auto changed = [&](int x) {
    const Cell& cell = screen_.CellAt(x, y);
    const Shown& shown = ShownAt(x, y);
    return !shown.valid || shown.character != cell.character || shown.attr != cell.attr;
  };
  int x = 0;
  while (x < width) {
    if (!changed(x)) {
      ++x;
      continue;
    }
    // The run ends where kMaxGap unchanged cells follow (or the row does).
    int end = x + 1;
    for (int look = end; look < width && look - end < kMaxGap + 1; ++look) {
      if (changed(look)) end = look + 1;
    }
    MoveTo(out, y - view_top + 1, x + 1);
    for (int i = x; i < end; ++i) {
      const Cell& cell = screen_.CellAt(i, y);
      SetAttr(out, cell.attr);
      out += Cp437ToUtf8(cell.character);
      ShownAt(i, y) = Shown{cell.character, cell.attr, true};
    }
    // Without line wrapping the cursor stays on the last column it wrote.
    term_column_ = end < columns_ ? end + 1 : -1;
    x = end;
  }
}

void TerminalView::Draw() {
  if (!dirty_ && !full_) return;
  dirty_ = false;
  std::string out = "\x1b[?25l";
  const int view_top = ViewTop();
  if (view_top != shown_view_top_) full_ = true;
  if (screen_.columns() != shown_columns_ || screen_.rows() != shown_rows_) full_ = true;
  if (full_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    sgr_attr_ = 0x07;
    term_row_ = 1;
    term_column_ = 1;
    shown_columns_ = screen_.columns();
    shown_rows_ = screen_.rows();
    shown_.assign(static_cast<std::size_t>(shown_columns_ * shown_rows_), Shown{' ', 0x07, true});
    shown_view_top_ = view_top;
    full_ = false;
  } else {
    ScrollWindow(out, view_top);
  }
  const int last = std::min(screen_.rows(), view_top + rows_);
  for (int y = view_top; y < last; ++y) DrawRow(out, y, view_top);

  const int cursor_x = screen_.window_left() + screen_.WhereX() - 1;
  const int cursor_row = screen_.window_top() + screen_.WhereY() - 1 - view_top;
  if (cursor_row >= 1 && cursor_row <= rows_ && cursor_x <= columns_) {
    MoveTo(out, cursor_row, cursor_x);
    out += "\x1b[?25h";
    cursor_row_ = cursor_row;
  }
  sink_(out);
}

void TerminalView::Finish() {
  Draw();
  const int cursor_x = screen_.window_left() + screen_.WhereX() - 1;
  const int cursor_row = screen_.window_top() + screen_.WhereY() - 1 - shown_view_top_;
  std::string out(RestoreModes());
  // As at the DOS prompt: the next line starts at the cursor, or on a line of
  // its own when the cursor stands inside a line.
  const int row = std::clamp(cursor_row, 1, rows_);
  out += "\x1b[";
  AppendNumber(out, row);
  out += ";1H";
  if (cursor_x > 1 || cursor_row != row) out += "\r\n";
  sink_(out);
  sgr_attr_ = -1;
  term_row_ = -1;
  term_column_ = -1;
}

}  // namespace machine
