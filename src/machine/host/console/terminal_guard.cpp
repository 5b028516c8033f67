/*
 * Saves the keyboard's terminal modes, switches it to raw mode and puts the modes back through
 * Restore, a signal handler or the exit hook. The state is file-wide because signal handlers take
 * no context. The view reports its start, its finish and its cursor row, which tell
 * EmergencyRestore whether the screen needs resetting and where to leave the cursor. Handlers only
 * request a redraw; TakeRedraw passes the request on.
 */
#include "machine/host/console/terminal_guard.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "machine/host/console/terminal_view.h"

namespace machine {
namespace {

// Everything a signal handler touches is plain data set up before the handlers.
int view_fd = -1;
int keyboard_fd = -1;
bool have_saved = false;
termios saved_modes{};
termios raw_modes{};
volatile std::sig_atomic_t cursor_row = 1;
volatile std::sig_atomic_t pending_redraw = 0;
volatile std::sig_atomic_t restored = 0;
volatile std::sig_atomic_t view_started = 0;
volatile std::sig_atomic_t view_finished = 0;
bool started = false;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_crash[sizeof kCrashSignals / sizeof kCrashSignals[0]];

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;  // stop signals do not restart calls
    if (put <= 0) return;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Async-signal-safe: writes the mode reset and a line end below the cursor.
void EmergencyRestore() {
  if (view_fd >= 0 && view_started != 0 && view_finished == 0) {
    char buffer[64];
    std::size_t n = 0;
    const std::string_view modes = TerminalView::RestoreModes();
    // The escape sequence, up to eight digits and the tail take at most 15 of the 64 bytes, so the
    // mode text must stay within 49.
    std::memcpy(buffer, modes.data(), modes.size());
    n = modes.size();
    buffer[n++] = '\x1b';
    buffer[n++] = '[';
    char digits[8];
    int count = 0;
    // Digits are made by hand because printf-style formatting is not async-signal-safe. They come
    // out last first: row 25 is stored as 5, 2 and copied backwards.
    int row = cursor_row > 0 ? cursor_row : 1;
    while (row > 0 && count < 8) {
      digits[count++] = static_cast<char>('0' + row % 10);
      row /= 10;
    }
    while (count > 0) buffer[n++] = digits[--count];
    const char tail[] = ";1H\r\n";
    std::memcpy(buffer + n, tail, sizeof tail - 1);
    n += sizeof tail - 1;
    WriteAll(view_fd, buffer, n);
  }
  if (have_saved) ::tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
  restored = 1;
}

void OnCrash(int signal_number) {
  EmergencyRestore();
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    // The earlier action goes back first, so the signal raised again below does not come back to
    // this handler.
    if (kCrashSignals[i] == signal_number) ::sigaction(signal_number, &previous_crash[i], nullptr);
  }
  ::raise(signal_number);
}

void OnSuspend(int) {
  // The interrupted code may be about to read errno, so the handler must leave it unchanged.
  const int saved_errno = errno;
  EmergencyRestore();
  ::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  // Resumed: take the terminal again.
  ::signal(SIGTSTP, OnSuspend);
  if (have_saved) ::tcsetattr(keyboard_fd, TCSANOW, &raw_modes);
  if (view_fd >= 0 && view_started != 0) {
    const char no_wrap[] = "\x1b[?7l";
    WriteAll(view_fd, no_wrap, sizeof no_wrap - 1);
  }
  // Clearing both flags lets a later EmergencyRestore or Restore act again.
  restored = 0;
  view_finished = 0;
  pending_redraw = 1;
  errno = saved_errno;
}

void OnResize(int) { pending_redraw = 1; }

void Handle(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, previous);
}

// A way out that missed the view's own finish still leaves a usable terminal.
void RestoreAtExit() {
  if (restored == 0) EmergencyRestore();
}

}  // namespace

void TerminalGuard::Start(int view, int keyboard) {
  view_fd = view;
  keyboard_fd = keyboard;
  if (keyboard_fd >= 0 && ::tcgetattr(keyboard_fd, &saved_modes) == 0) {
    raw_modes = saved_modes;
    // Keys one at a time and unechoed; Ctrl-C and Ctrl-Z keep their signals.
    raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    // With ICRNL off, Enter arrives as carriage return (13); with IXON off, Ctrl-S and Ctrl-Q
    // arrive as keys.
    raw_modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    have_saved = ::tcsetattr(keyboard_fd, TCSANOW, &raw_modes) == 0;
  }
  // A second pass would store OnCrash itself in previous_crash, and a crash would then keep
  // returning to it.
  if (started) return;
  started = true;
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    Handle(kCrashSignals[i], OnCrash, &previous_crash[i]);
  }
  if (view_fd >= 0 || have_saved) {
    Handle(SIGTSTP, OnSuspend, nullptr);
    Handle(SIGWINCH, OnResize, nullptr);
  }
  std::atexit(RestoreAtExit);
}

void TerminalGuard::Restore() {
  // Once restored is set, RestoreAtExit does nothing, so the view must write its own modes back
  // before this call.
  if (restored != 0) return;
  if (have_saved) ::tcsetattr(keyboard_fd, TCSANOW, &saved_modes);
  restored = 1;
}

void TerminalGuard::ViewStarted() { view_started = 1; }

void TerminalGuard::ViewFinished() { view_finished = 1; }

bool TerminalGuard::TakeRedraw() {
  if (pending_redraw == 0) return false;
  // Cleared before the caller draws, so a resize during the drawing asks for another redraw.
  pending_redraw = 0;
  return true;
}

void TerminalGuard::SetCursorRow(int row) { cursor_row = row; }

}  // namespace machine
