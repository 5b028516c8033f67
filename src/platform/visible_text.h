// Text from outside the program (names from a calculator or a saved file, the
// host's file and device names, configuration values) as it may be printed:
// a control character is shown as \xHH and never acts on a screen.
#pragma once

#include <string>
#include <string_view>

// One byte in the notation: "\x1B".
std::string VisibleByte(unsigned char byte);
// C0 controls and DEL shown; every other byte kept, as the DOS console draws
// it in code page 437.
std::string VisibleText(std::string_view text);
// A calculator's name in plain ASCII: every byte outside printable ASCII, and
// the backslash, shown, so that the text tells which bytes the name holds.
std::string VisibleName(std::string_view name);
// For text that goes to a UTF-8 terminal or pipe as it is: also every byte
// that is not part of UTF-8 and the C1 controls (U+0080 to U+009F).
std::string VisibleHostText(std::string_view text);
