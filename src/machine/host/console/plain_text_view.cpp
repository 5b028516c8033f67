/*
 * Rebuilds finished lines by keeping the current row addressed by screen column, so text after a
 * carriage return or backspace overwrites instead of adding. Characters land in row_, EndRow moves
 * them to line_, EndLine turns that into UTF-8 in pending_, and Flush hands it to the sink. New
 * text is placed from the cursor noted after the previous change.
 */
#include "machine/host/console/plain_text_view.h"

#include <algorithm>

#include "machine/host/console/cp437.h"

namespace machine {

PlainTextView::PlainTextView(const TextScreen& screen, Sink sink)
    : screen_(screen), sink_(std::move(sink)) {
  NoteCursor();
  row_y_ = cursor_y_;
}

void PlainTextView::NoteCursor() {
  cursor_x_ = screen_.window_left() + screen_.WhereX() - 1;
  cursor_y_ = screen_.window_top() + screen_.WhereY() - 1;
}

void PlainTextView::OnScreenChanged() { NoteCursor(); }

void PlainTextView::StartRow(int y) {
  EndRow();
  row_y_ = y;
}

void PlainTextView::EndRow() {
  // Columns before the first one written are padding and are dropped: one character at column 5
  // leaves row_ five long and row_start_ 4, so only that character is appended.
  if (row_start_ < row_.size()) line_.append(row_, row_start_);
  row_.clear();
  row_start_ = kNoStart;
}

void PlainTextView::OnConsoleText(std::string_view text) {
  if (text == "\n") {
    EndLine();
    NoteCursor();
    row_y_ = cursor_y_;
    return;
  }
  // The text began where the cursor was after the last change; the screen has
  // already moved on.
  if (cursor_y_ != row_y_) StartRow(cursor_y_);
  int x = cursor_x_;
  const int left = screen_.window_left();
  const int right = screen_.window_right();
  for (const char c : text) {
    switch (c) {
      case '\a':
        continue;
      case '\b':
        if (x > left) --x;
        continue;
      case '\r':
        x = left;
        continue;
      case '\n':
        EndLine();
        continue;
      default:
        break;
    }
    const std::size_t at = static_cast<std::size_t>(x - 1);
    if (row_.size() <= at) row_.resize(at + 1, ' ');
    row_start_ = std::min(row_start_, at);
    row_[at] = c;
    if (x < right) {
      ++x;
    } else {
      // A line longer than the window goes on on the next row.
      EndRow();
      x = left;
    }
  }
  NoteCursor();
  // Without this, text following a wrap would look like a cursor jump, and StartRow would close a
  // row that a carriage return may still redraw.
  row_y_ = cursor_y_;
}

void PlainTextView::EndLine() {
  EndRow();
  pending_ += Cp437ToUtf8(line_);
  pending_ += '\n';
  line_.clear();
}

void PlainTextView::Flush() {
  if (pending_.empty()) return;
  sink_(pending_);
  pending_.clear();
}

void PlainTextView::Finish() {
  EndRow();
  pending_ += Cp437ToUtf8(line_);
  line_.clear();
  Flush();
}

}  // namespace machine
