// Gives the terminal back as it was found on every way out: the keyboard's raw
// mode and the view's modes are undone at a normal end, on a crash signal and
// on a suspend (taken again on resume); the stop signals are HostSignals'.
// One terminal per process.
#pragma once

namespace machine {

class TerminalGuard {
 public:
  // Installs the signal handlers; view_fd is the terminal the view draws on
  // (-1: none), keyboard_fd the one read in raw mode (-1: none).
  static void Start(int view_fd, int keyboard_fd);
  // Undoes raw mode (the view restores its own modes first). Idempotent.
  static void Restore();
  // The view has taken the terminal over; has given it its modes back and
  // placed the cursor.
  static void ViewStarted();
  static void ViewFinished();

  // The terminal was resized, or the program resumed after a suspend: the
  // view must redraw everything.
  static bool TakeRedraw();
  // Where an emergency restore puts the cursor (1-based terminal row).
  static void SetCursorRow(int row);
};

}  // namespace machine
