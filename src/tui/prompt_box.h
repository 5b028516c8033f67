// The boxes of the full-screen mode drawn over the panels: a message that a
// key closes, a yes/no question, the question of a copy onto a name that
// exists, and a line to type a name into. A change of the screen's size
// while a box waits redraws what lies behind it, then the box.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// Keys as ReadKey gives them; an extended key is kKeyExtended, then its scan code.
inline constexpr unsigned char kKeyExtended = 0;
inline constexpr unsigned char kKeyBackspace = 8;
inline constexpr unsigned char kKeyTab = 9;
inline constexpr unsigned char kKeyEnter = 13;
inline constexpr unsigned char kKeyEscape = 27;
inline constexpr unsigned char kScanF1 = 0x3B;
inline constexpr unsigned char kScanF2 = 0x3C;
inline constexpr unsigned char kScanF3 = 0x3D;
inline constexpr unsigned char kScanF5 = 0x3F;
inline constexpr unsigned char kScanF6 = 0x40;
inline constexpr unsigned char kScanF7 = 0x41;
inline constexpr unsigned char kScanF8 = 0x42;
inline constexpr unsigned char kScanF10 = 0x44;
inline constexpr unsigned char kScanHome = 0x47;
inline constexpr unsigned char kScanUp = 0x48;
inline constexpr unsigned char kScanPageUp = 0x49;
inline constexpr unsigned char kScanLeft = 0x4B;
inline constexpr unsigned char kScanRight = 0x4D;
inline constexpr unsigned char kScanEnd = 0x4F;
inline constexpr unsigned char kScanDown = 0x50;
inline constexpr unsigned char kScanPageDown = 0x51;
inline constexpr unsigned char kScanInsert = 0x52;

// A key press: key, or for an extended key 0 and scan.
struct KeyPress {
  unsigned char key = 0;
  unsigned char scan = 0;
  bool Resized() const { return key == kKeyExtended && scan == kScanScreenResized; }
};
// Escape once the console is no terminal any more.
KeyPress ReadKeyPress();

// What the boxes redraw behind them after a change of size (nothing when
// none is set).
void SetBoxBackdrop(void (*draw)());

// A box with the lines and "Press any key to continue", until a key.
void ShowMessageBox(std::string_view title, const std::vector<std::string>& lines);
// True for y or Y; any other key is no.
bool AskYesNo(std::string_view title, const std::vector<std::string>& lines);

enum class ReplaceAnswer { kReplace, kSkip, kReplaceAll, kCancel };
// R, S, A, or C and Escape; other keys are not taken.
ReplaceAnswer AskReplace(std::string_view title, const std::vector<std::string>& lines);

// The text typed, starting from *text, at most limit characters; false when
// Escape cancelled it or nothing was typed.
bool AskText(std::string_view title, std::string_view label, std::string* text, std::size_t limit);
// AskText for a file name (as long as the line holds).
bool AskFileName(std::string_view title, std::string* name);
