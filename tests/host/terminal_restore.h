// Whether a program gave its terminal back as it found it: the tty's settings
// (what tcgetattr reports), and the modes of the terminal a full-screen view
// was drawn on. One check for every test that runs a program on a terminal.
#pragma once

#include <termios.h>

#include <cstring>
#include <string>

#include "host/vt_screen.h"

namespace testing_support {

namespace terminal_restore_internal {
inline void Add(std::string* list, bool changed, const char* what) {
  if (!changed) return;
  if (!list->empty()) *list += ", ";
  *list += what;
}
}  // namespace terminal_restore_internal

// The tty settings that differ between two snapshots, "" when none.
inline std::string TtyModesChanged(const termios& before, const termios& after) {
  using terminal_restore_internal::Add;
  std::string changed;
  Add(&changed, before.c_iflag != after.c_iflag, "input modes");
  Add(&changed, before.c_oflag != after.c_oflag, "output modes");
  Add(&changed, before.c_cflag != after.c_cflag, "control modes");
  Add(&changed, before.c_lflag != after.c_lflag, "local modes");
  Add(&changed, std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) != 0,
      "control characters");
  Add(&changed,
      cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after),
      "speed");
  return changed;
}

// The modes a view left the terminal in, "" when the terminal is back to its
// own: lines wrap, the cursor shows, no colour is set, the whole screen scrolls.
inline std::string ViewModesLeft(const VtScreen& vt) {
  using terminal_restore_internal::Add;
  std::string left;
  Add(&left, !vt.autowrap(), "no line wrap");
  Add(&left, !vt.cursor_visible(), "cursor hidden");
  Add(&left, !vt.attributes_reset(), "colours set");
  Add(&left, !vt.full_scroll_region(), "a scroll region");
  return left;
}

}  // namespace testing_support
