/*
 * Checks the console view by letting it drive an emulated terminal. Tests write to a text screen,
 * the view turns the changes into escape sequences, and its callback feeds those bytes to the
 * emulator, whose cells and cursor are then compared with the page. The view has to be attached as
 * the screen's observer and begun before the first text is written; after that Draw sends what has
 * changed and Finish hands the terminal back. The bytes of the latest callback are kept too, so a
 * test can judge how a frame was sent and not just its result.
 */
#include "machine/host/console/terminal_view.h"

#include <gtest/gtest.h>

#include <string>

#include "host/terminal_restore.h"
#include "host/vt_screen.h"
#include "machine/host/console/cp437.h"
#include "machine/text_screen.h"
#include "platform/version.h"

namespace machine {
namespace {

using testing_support::VtScreen;

// Page attributes have blue in bit 0 and red in bit 2, terminal colours the reverse, so 1 becomes
// 4 and 4 becomes 1, while 0, 2, 5 and 7 stay.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Attribute 0x07 stands for the terminal's own colours and leaves the cell's defaults. With 0x1E
// the low three bits are 6, giving 3, plus 8 for brightness: foreground 11; the high part is 1,
// giving background 4.
VtScreen::Cell Expected(const Cell& cell) {
  VtScreen::Cell expected;
  expected.text = std::string(Cp437ToUtf8(cell.character));
  if (cell.attr != 0x07) {
    expected.foreground = kAnsi[cell.attr & 7] + (cell.attr & 8);
    expected.background = kAnsi[(cell.attr >> 4) & 7];
  }
  return expected;
}

// A terminal of the given size fed by a view of one text screen.
class TerminalViewTest : public ::testing::Test {
 protected:
  void Open(int rows, int columns) {
    vt_ = std::make_unique<VtScreen>(rows, columns);
    // The callback looks up vt_ at the time of the call, so a test can swap the terminal under a
    // living view.
    view_ = std::make_unique<TerminalView>(
        screen_,
        [this](std::string_view bytes) {
          last_frame_.assign(bytes);
          vt_->Feed(bytes);
        },
        rows, columns);
    screen_.set_observer(view_.get());
    view_->Begin();
  }

  // Every cell the terminal shows is the cell of the page it stands for, and
  // the cursor is where the console's cursor is.
  void ExpectTerminalShowsScreen(int view_top, const std::string& where) {
    // Terminal row r stands for page row r + view_top. The loops stop at the smaller of page and
    // terminal, so a 50 x 132 terminal is compared over 25 rows of 80 cells.
    for (int row = 0; row < vt_->rows() && row + view_top < screen_.rows(); ++row) {
      for (int x = 0; x < std::min(vt_->columns(), screen_.columns()); ++x) {
        const VtScreen::Cell expected = Expected(screen_.CellAt(x, row + view_top));
        ASSERT_EQ(vt_->At(row, x), expected)
            << where << ": cell " << x << "," << row + view_top << " text " << vt_->At(row, x).text
            << " want " << expected.text;
      }
    }
    EXPECT_EQ(vt_->cursor_row(), screen_.window_top() + screen_.WhereY() - 2 - view_top) << where;
    EXPECT_EQ(vt_->cursor_column(), screen_.window_left() + screen_.WhereX() - 2) << where;
  }

  // The progress screen's shape: title and status rows drawn cell by cell,
  // the window between them scrolling with colour in its lines.
  void DrawProgressLike(int lines) {
    // Rows 2 to 23 counted from 1, so 22 lines scroll. PutCell counts from 0: rows 0, 23 and 24
    // below lie outside the window and must stay put.
    screen_.Window(1, 2, 80, 23);
    std::string title = std::string(" Kavik-TI ") + kVersionText;
    title.resize(80, ' ');
    for (int x = 0; x < 80; ++x) screen_.PutCell(x, 0, static_cast<std::uint8_t>(title[x]), 0x40);
    for (int x = 0; x < 80; ++x) screen_.PutCell(x, 23, 'V', 0x17);
    for (int x = 0; x < 80; ++x) screen_.PutCell(x, 24, x < 50 ? 0xFE : ' ', x < 25 ? 0x1C : 0x1E);
    for (int i = 0; i < lines; ++i) {
      screen_.set_attr(0x07);
      screen_.WriteText("Getting variable : PROG" + std::to_string(i) + " Progress : [");
      screen_.set_attr(0x0A);
      screen_.WriteText("\xFE\xFE\xFE");
      screen_.set_attr(0x07);
      screen_.WriteText("] Done \xFB");
      screen_.EndLine();
      // Drawing after every third line lets several scrolled lines pile up between two frames,
      // which the view must catch up on in one go.
      if (i % 3 == 0) view_->Draw();
    }
    view_->Draw();
  }

  // Members go in reverse order: the view is destroyed before the terminal it feeds and the screen
  // it was built on.
  TextScreen screen_;
  std::unique_ptr<VtScreen> vt_;
  std::unique_ptr<TerminalView> view_;
  std::string last_frame_;
};

TEST_F(TerminalViewTest, TerminalShowsEveryCellAndTheCursorAtEachSize) {
  static const struct {
    int rows;
    int columns;
    int view_top;  // the first page row shown once the progress screen is up
  } kCases[] = {{25, 80, 0}, {50, 132, 0}, {24, 80, 1}, {25, 60, 0}};
  // Forty lines overflow the 22-line window. On 24 rows the 25-row page does not fit, so the view
  // has to move down by one to keep the bottom row; the banner before it still shows from row 0.
  for (const auto& size : kCases) {
    screen_ = TextScreen();
    Open(size.rows, size.columns);
    const std::string where = std::to_string(size.rows) + "x" + std::to_string(size.columns);
    screen_.WriteText("Kavik-TI \xE0 \xFB \xFE");
    screen_.EndLine();
    view_->Draw();
    ExpectTerminalShowsScreen(0, where + " banner");
    DrawProgressLike(40);
    ExpectTerminalShowsScreen(size.view_top, where + " progress");
  }
}

TEST_F(TerminalViewTest, WithoutColourTheSameCellsComeInTheTerminalsOwnColours) {
  // Set up by hand, not with Open: colour must be off before Begin, and the bytes of every frame
  // are gathered, not just the last.
  vt_ = std::make_unique<VtScreen>(25, 80);
  std::string frames;
  view_ = std::make_unique<TerminalView>(
      screen_,
      [&](std::string_view bytes) {
        frames += bytes;
        vt_->Feed(bytes);
      },
      25, 80);
  view_->set_colour(false);
  screen_.set_observer(view_.get());
  view_->Begin();
  DrawProgressLike(30);
  for (int y = 0; y < TextScreen::kRows; ++y) {
    for (int x = 0; x < TextScreen::kColumns; ++x) {
      VtScreen::Cell expected;
      expected.text = std::string(Cp437ToUtf8(screen_.CellAt(x, y).character));
      ASSERT_EQ(vt_->At(y, x), expected) << "cell " << x << "," << y;
    }
  }
  EXPECT_EQ(frames.find("\x1b[0;"), std::string::npos) << "no colour is ever set";
}

TEST_F(TerminalViewTest, ScrolledWindowMovesWithAScrollRegionInsteadOfARedraw) {
  Open(25, 80);
  DrawProgressLike(30);
  screen_.WriteText("one more line");
  screen_.EndLine();
  // The progress drawing has scrolled already, so the test counts the difference. The window is
  // full and the cursor on its last line, so one more line end scrolls it by exactly one.
  const int scrolls_before = vt_->scrolls_seen();
  view_->Draw();
  EXPECT_NE(last_frame_.find("\x1b[2;23r"), std::string::npos);
  EXPECT_EQ(vt_->scrolls_seen(), scrolls_before + 1);
  // Two rows of text, not the window's 22.
  EXPECT_LT(last_frame_.size(), 300u);
  // A region left set would confine later scrolling, so the frame must end with the whole screen
  // restored.
  EXPECT_TRUE(vt_->full_scroll_region());
  ExpectTerminalShowsScreen(0, "after scroll");
}

TEST_F(TerminalViewTest, FrameHoldsOnlyWhatChanged) {
  Open(25, 80);
  screen_.WriteText("Opening Port .");
  view_->Draw();
  // Without this the earlier frame would still be there and a callback that did not come could not
  // be told from one that repeated it.
  last_frame_.clear();
  view_->Draw();
  EXPECT_TRUE(last_frame_.empty()) << "no change, no frame";
  screen_.WriteText(" Done");
  view_->Draw();
  EXPECT_NE(last_frame_.find("Done"), std::string::npos);
  EXPECT_EQ(last_frame_.find("Opening"), std::string::npos);
}

TEST_F(TerminalViewTest, FinishGivesTheModesBackAndLeavesTheCursorOnAFreshLine) {
  static const struct {
    const char* text;
    bool end_line;
    int prompt_row;  // 0-based terminal row where the shell goes on
  } kCases[] = {{"Calc Mem free = 96931", true, 1}, {"  Error in linking", false, 1}};
  // After a line end the cursor is already on row 1, and Finish must not add a blank line; without
  // one it stands behind the text on row 0 and has to move down. Both end on row 1.
  for (const auto& c : kCases) {
    screen_ = TextScreen();
    Open(25, 80);
    screen_.WriteText(c.text);
    if (c.end_line) screen_.EndLine();
    view_->Finish();
    EXPECT_EQ(testing_support::ViewModesLeft(*vt_), "") << c.text;
    EXPECT_EQ(vt_->cursor_row(), c.prompt_row) << c.text;
    EXPECT_EQ(vt_->cursor_column(), 0) << c.text;
    EXPECT_EQ(vt_->Row(0).substr(0, std::string(c.text).size()), c.text);
  }
}

TEST_F(TerminalViewTest, ResizeRedrawsEverything) {
  Open(25, 80);
  DrawProgressLike(5);
  // The new terminal is blank, so nothing the view remembers having drawn is there; Resize must
  // make it forget that before the next Draw.
  vt_ = std::make_unique<VtScreen>(30, 100);
  view_->Resize(30, 100);
  view_->Draw();
  ExpectTerminalShowsScreen(0, "after resize");
}

// A full-screen program's page at the terminal's size, and back to the DOS
// page: each size is drawn whole, nothing of the other left.
TEST_F(TerminalViewTest, APageOfAnotherSizeIsDrawnWhole) {
  Open(43, 132);
  screen_.Resize(132, 43);
  for (int y = 0; y < 43; ++y) {
    for (int x = 0; x < 132; ++x) {
      // The letter depends on x + y, so a page shifted by one row or column shows up as wrong
      // cells.
      screen_.PutCell(x, y, static_cast<std::uint8_t>('A' + (x + y) % 26),
                      y % 2 == 0 ? 0x1F : 0x07);
    }
  }
  view_->Draw();
  ExpectTerminalShowsScreen(0, "at 132 x 43");
  // (131 + 42) % 26 is 17, an R. The last cell is checked against the formula too, not just
  // against the page.
  EXPECT_EQ(vt_->At(42, 131).text, std::string(1, static_cast<char>('A' + (131 + 42) % 26)));

  screen_.Resize(TextScreen::kColumns, TextScreen::kRows);
  screen_.PutCell(79, 24, 'Z', 0x07);
  view_->Draw();
  ExpectTerminalShowsScreen(0, "back at 80 x 25");
  for (int y = 0; y < 43; ++y) {
    // Outside the smaller page everything must be blank: columns from 80 on in the first 25 rows,
    // whole rows below them.
    for (int x = y < 25 ? 80 : 0; x < 132; ++x) ASSERT_EQ(vt_->At(y, x).text, " ") << x << "," << y;
  }
}

TEST(Cp437Test, CharactersThatTheProgramShowsBecomeTheirUtf8Glyphs) {
  static const struct {
    std::uint8_t code;
    const char* utf8;
  } kCases[] = {{0xE0, "α"}, {0xFB, "√"}, {0xFE, "■"}, {'A', "A"}, {0xC4, "─"}, {0x00, " "}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437ToUtf8(c.code), c.utf8) << int(c.code);
  }
  // In a string the line feed stays a line feed instead of becoming a glyph.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\nb")), "a\nb");
}

}  // namespace
}  // namespace machine
