// The console: a text window on the colour text page (80 x 25, or the
// terminal's size for a full-screen program), the cursor, colours, text
// output, the keyboard, and direct cell writes.
//
// Coordinates of the window and the cursor are 1-based; the cursor is relative
// to the current window. Direct cell writes use 0-based screen coordinates.
// Text is bytes of code page 437.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Moves the window; the cursor goes to its top left corner. Invalid windows are
// ignored.
void Window(int x1, int y1, int x2, int y2);
// Moves the cursor within the window; a position outside it is ignored (or
// clamped, when the machine clamps cursor moves).
void GotoXY(int x, int y);
int WhereX();
int WhereY();

void TextColor(std::uint8_t color);       // foreground, 0..15
void TextBackground(std::uint8_t color);  // background, 0..7
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);

// 80-column colour text mode: full-screen window, attribute 7, cleared.
void TextMode80();
// Clears the window with the current attribute; the cursor goes to (1, 1).
void ClrScr();

void WriteText(std::string_view text);
void EndLine();
void WriteLine(std::string_view text);  // WriteText, then EndLine
// One line on standard error, apart from the screen, for what a script has to
// tell from the screen's text.
void ErrorLine(std::string_view text);

bool KeyPressed();
std::uint8_t ReadKey();  // waits for a key; an extended key comes as 0, then its scan code

// True when the keyboard and the screen are a terminal a user sits at, so a
// full-screen mode can be offered; false in scripts and pipes.
bool ConsoleIsTerminal();
// Whether keys come from a person at a terminal. Without one a key is always
// waiting, so a wait that only a key ends must not count on KeyPressed.
bool KeyboardInteractive();

// Writes one cell of the text page; does not move the cursor.
void PutScreenCell(int x, int y, std::uint8_t character, std::uint8_t attr);

// The text page's size in cells: kScreenColumns x kScreenRows unless it
// follows the terminal.
int ScreenColumns();
int ScreenRows();
// On: the page takes the size of the terminal the console is shown on and
// keeps following it; each change of size comes as a key (0, then
// kScanScreenResized) and leaves the page blank. Off: the DOS page again.
// Either way the page is blank afterwards, the window the whole page.
void FollowTerminalSize(bool follow);
// No key of the PC's keyboard has this scan code.
inline constexpr std::uint8_t kScanScreenResized = 0xFE;
