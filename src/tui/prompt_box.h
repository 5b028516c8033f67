// The boxes of the full-screen mode drawn over the panels: a message that a
// key closes, a yes/no question and a line to type a file name into.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Keys as ReadKey gives them; an extended key is kKeyExtended, then its scan code.
inline constexpr unsigned char kKeyExtended = 0;
inline constexpr unsigned char kKeyBackspace = 8;
inline constexpr unsigned char kKeyTab = 9;
inline constexpr unsigned char kKeyEnter = 13;
inline constexpr unsigned char kKeyEscape = 27;
inline constexpr unsigned char kScanF1 = 0x3B;
inline constexpr unsigned char kScanF2 = 0x3C;
inline constexpr unsigned char kScanF5 = 0x3F;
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
};
// Escape once the console is no terminal any more.
KeyPress ReadKeyPress();

// A box with the lines and "Press any key to continue", until a key.
void ShowMessageBox(std::string_view title, const std::vector<std::string>& lines);
// True for y or Y; any other key is no.
bool AskYesNo(std::string_view title, const std::vector<std::string>& lines);
// The name typed, starting from *name; false when Escape cancelled it or
// nothing was typed.
bool AskFileName(std::string_view title, std::string* name);
