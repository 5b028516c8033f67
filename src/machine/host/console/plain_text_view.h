// Console text as plain UTF-8 for a standard output that is not a terminal.
// Each line is given out once it is finished, as the screen then shows it: a
// progress line that was redrawn in place comes out once, in its last state.
// Cell writes (the status rows) and colours are left out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "machine/text_screen.h"

namespace machine {

class PlainTextView final : public ScreenObserver {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  PlainTextView(const TextScreen& screen, Sink sink);
  void OnConsoleText(std::string_view text) override;
  void OnScreenChanged() override;
  // Hands the lines finished so far to the sink.
  void Flush();
  // At the end of the run: the unfinished line too, as it stands.
  void Finish();

 private:
  static constexpr std::size_t kNoStart = static_cast<std::size_t>(-1);

  void NoteCursor();
  void StartRow(int y);
  void EndRow();
  void EndLine();

  const TextScreen& screen_;
  Sink sink_;
  // The line being written (code page 437): the rows it has filled before,
  // and its current row, by screen column, from the first column written.
  std::string line_;
  std::string row_;
  std::size_t row_start_ = kNoStart;
  int row_y_ = 1;
  // The cursor after the last change, in screen coordinates.
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  std::string pending_;
};

}  // namespace machine
