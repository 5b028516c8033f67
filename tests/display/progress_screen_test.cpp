/*
 * Drives the progress screen through transfers on an emulated PC and compares characters,
 * attributes, window and cursor with fixed expectations. The normal order is OpenProgress, then
 * the totals in Stats, then for each variable a getting or sending line, ShowProgress calls and
 * ShowDoneLine, and at the end CloseProgress. The functions share Stats, whose bytesDone and
 * varsDone the caller raises after a finished variable. Rate and times come from the virtual
 * clock, so PauseMs sets them exactly. Cell and Row count from 0, while GotoXY, WhereX and the
 * window bounds count from 1.
 */
#include "display/progress_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "display/number_field.h"
#include "display_rig.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/version.h"

namespace display_test {
namespace {

using machine::Cell;

const std::string kBar(1, '\xFE');
const std::string kTitle = [] {
  std::string title = std::string(" Kavik-TI ") + kVersionText;
  title.resize(80, ' ');
  return title;
}();
const std::string kStatusTemplate =
    "Var       /        Total       /       CurVar       /         Time Left    :    ";
const std::string kTotalTemplate =
    "Total [                                                  ]   0%     BPS         ";
// The line of PROG1 as ShowGettingLine leaves it; its bar starts at column 56.
const std::string kProgLine = "Getting variable :    PROG1, Prgm           Progress : [          ]";
constexpr int kFirstLineCell = 56;  // 0-based column of the line's first bar cell

// text may hold at most 80 characters; beyond that the unsigned subtraction wraps and the string
// constructor throws.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class ProgressScreenTest : public DisplayTest {
 protected:
  // ShowGettingLine takes its entry from CalcDir by index, so 0 is PROG1 and 1 is A;
  // ShowSendingLine reads SendList->Entries instead.
  ProgressScreenTest() {
    TheCalculator->CalcDir[0] = Entry("PROG1", 100, 0x12);
    TheCalculator->CalcDir[1] = Entry("A", 10, 0x00);
    TheCalculator->CalcDirLast = 1;
  }

  // Opens the screen for one variable of 100 bytes and starts its line.
  void OpenForProg(std::int32_t bytes_total = 100) {
    // Opening must come first: it sets the counts in Stats to zero, so totals stored before it
    // would be lost.
    OpenProgress();
    Stats.varsTotal = 1;
    Stats.bytesTotal = bytes_total;
    ShowGettingLine(0);
  }

  // The screen row of the cursor (the window starts on screen row 2).
  int CursorRow() { return pc_.screen().window_top() - 1 + WhereY() - 1; }

  // Characters and attributes of the n cells from (x, y).
  void ExpectCells(int x, int y, int n, std::uint8_t character, std::uint8_t attr,
                   const std::string& what) {
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Cell(x + i, y), (machine::Cell{character, attr}))
          << what << ": cell " << x + i << "," << y;
    }
  }
};

TEST_F(ProgressScreenTest, OpenProgress_DrawsTitleAndStatusRowsAndNarrowsWindow) {
  Stats.varsTotal = 9;
  Stats.varsDone = 8;
  Stats.bytesTotal = 7;
  Stats.bytesDone = 6;
  Stats.callCount = 5;
  GotoXY(5, 10);

  OpenProgress();

  EXPECT_EQ(Row(0), kTitle);
  EXPECT_EQ(Row(23), kStatusTemplate);
  EXPECT_EQ(Row(24), kTotalTemplate);
  for (int x = 0; x < 80; ++x) {
    EXPECT_EQ(Cell(x, 0).attr, 0x40) << "title column " << x;
    EXPECT_EQ(Cell(x, 23).attr, 0x17) << "status column " << x;
    EXPECT_EQ(Cell(x, 24).attr, 0x17) << "total column " << x;
  }
  const machine::TextScreen& screen = pc_.screen();
  EXPECT_EQ(screen.window_left(), 1);
  EXPECT_EQ(screen.window_top(), 2);
  EXPECT_EQ(screen.window_right(), 80);
  EXPECT_EQ(screen.window_bottom(), 23);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 9);  // the same screen row, counted in the new window
  EXPECT_EQ(Stats.varsTotal, 0);
  EXPECT_EQ(Stats.varsDone, 0);
  EXPECT_EQ(Stats.bytesTotal, 0);
  EXPECT_EQ(Stats.bytesDone, 0);
  EXPECT_EQ(Stats.callCount, 0);
  EXPECT_EQ(Transcript(), "");  // nothing goes through the console
}

TEST_F(ProgressScreenTest, OpenProgress_CursorKeepsItsScreenPlaceOrGoesToWindowTopLeft) {
  // The window covers screen rows 2 to 23, so row 12 becomes 11 and row 23 becomes 22. Rows 1, 24
  // and 25 lie outside it, and there the column is lost too: (7, 24) becomes (1, 1).
  static const struct {
    int x, y;                // full-screen cursor before opening
    int window_x, window_y;  // cursor in the narrowed window after
  } kCases[] = {
      {7, 25, 1, 1}, {7, 24, 1, 1}, {7, 1, 1, 1}, {7, 12, 7, 11}, {80, 2, 80, 1}, {3, 23, 3, 22},
  };
  for (const auto& c : kCases) {
    // The case before left the window narrowed. GotoXY counts inside the window, so the full
    // screen must be set again for x and y to mean screen positions.
    Window(1, 1, 80, 25);
    GotoXY(c.x, c.y);
    OpenProgress();
    EXPECT_EQ(WhereX(), c.window_x) << "cursor at " << c.x << "," << c.y;
    EXPECT_EQ(WhereY(), c.window_y) << "cursor at " << c.x << "," << c.y;
  }
}

TEST_F(ProgressScreenTest, OpenProgress_FromRow25TheLinesStartOnScreenRow2) {
  GotoXY(1, 25);
  OpenProgress();
  ShowGettingLine(0);
  EXPECT_EQ(Row(1), Padded(kProgLine));
}

TEST_F(ProgressScreenTest, VariableLines_ShowNameTypeAndEmptyBarWithCursorOnFirstCell) {
  SendList->Entries[0] = Entry("ABC", 10, 0x0C);
  SendList->Entries[1] = Entry("LONGNAME", 10, 200);
  SendList->SendCount = 2;
  OpenProgress();

  ShowGettingLine(0);
  EXPECT_EQ(Row(1), Padded(kProgLine));
  // barColumn counts from 0 and WhereX from 1, so 56 and 57 are the same cell, the one after the
  // bracket.
  EXPECT_EQ(Stats.barColumn, 56);
  EXPECT_EQ(WhereX(), 57);
  EXPECT_EQ(WhereY(), 1);

  // A variable line starts at the cursor, so without EndLine the next one would begin inside the
  // empty bar of this one.
  EndLine();
  ShowSendingLine(0);
  EXPECT_EQ(Row(2), Padded("Sending variable :      ABC, Strng          Progress : [          ]"));
  EXPECT_EQ(Stats.barColumn, 56);

  // A type name of 13 characters still gets one blank.
  EndLine();
  ShowSendingLine(1);
  EXPECT_EQ(Row(3), Padded("Sending variable : LONGNAME, Unknown : 200  Progress : [          ]"));
  EXPECT_EQ(Stats.barColumn, 56);
  EXPECT_EQ(WhereX(), 57);
}

TEST_F(ProgressScreenTest, ShowProgress_FirstCallShowsZeroPercentAndNoCells) {
  OpenForProg();
  ShowProgress(100, 0);

  EXPECT_EQ(Row(1), Padded(kProgLine + "   0%"));
  ExpectCells(kFirstLineCell, 1, 10, ' ', 0x07, "line bar");
  EXPECT_EQ(Row(23),
            "Var      0/1       Total      0/100    CurVar      0/100      Time Left   0:00  ");
  EXPECT_EQ(Row(24),
            "Total [                                                  ]   0%     BPS      0  ");
  ExpectCells(7, 24, 50, ' ', 0x17, "total bar");
  EXPECT_EQ(TextAttr(), 0x07);
}

TEST_F(ProgressScreenTest, ShowProgress_At55PercentFiveYellowCellsOnLineAnd27OnTotalBar) {
  OpenForProg();
  ShowProgress(100, 0);
  // 55 % of 10 cells is 5.5 and of 50 cells is 27.5; both are cut down, giving 5 and 27 filled
  // cells, and the rest of the total bar starts at column 7 + 27 = 34.
  ShowProgress(100, 55);

  EXPECT_EQ(Row(1),
            Padded(kProgLine.substr(0, 56) + kBar + kBar + kBar + kBar + kBar + "     ]  55%"));
  ExpectCells(kFirstLineCell, 1, 5, 0xFE, 0x0E, "line bar");
  ExpectCells(kFirstLineCell + 5, 1, 5, ' ', 0x07, "rest of line bar");
  ExpectCells(7, 24, 27, 0xFE, 0x1E, "total bar");
  ExpectCells(34, 24, 23, ' ', 0x17, "rest of total bar");
  EXPECT_EQ(Cells(59, 62, 24), " 55%");
  EXPECT_EQ(Cells(25, 37, 23), "    55/100   ");
  EXPECT_EQ(Cells(46, 58, 23), "    55/100   ");
  EXPECT_EQ(TextAttr(), 0x07);  // light grey on black stays in force
}

TEST_F(ProgressScreenTest, ShowProgress_At100PercentTenGreenCellsAndFullTotalBar) {
  OpenForProg();
  ShowProgress(100, 0);
  ShowProgress(100, 100);

  EXPECT_EQ(Cells(55, 71, 1), "[" + std::string(10, '\xFE') + "] 100%");
  ExpectCells(kFirstLineCell, 1, 10, 0xFE, 0x0A, "line bar");
  ExpectCells(7, 24, 50, 0xFE, 0x1A, "total bar");
  EXPECT_EQ(Cell(57, 24), (machine::Cell{']', 0x17}));
  EXPECT_EQ(Cells(59, 62, 24), "100%");
}

TEST_F(ProgressScreenTest, ShowProgress_BarColourFollowsPercentageBands) {
  // Up to 50 % the bar is 0x0C, from 51 to 80 % 0x0E and from 81 % 0x0A, so the cases stand on
  // both sides of each change. At 9 % the line bar would have 0.9 cells, cut to none, and the
  // total bar 4.5, cut to 4.
  static const struct {
    std::uint16_t position;  // of 100, also of a total of 100
    int line_cells;
    std::uint8_t line_attr;
    int total_cells;
    std::uint8_t total_attr;
  } kCases[] = {
      {9, 0, 0, 4, 0x1C},      {10, 1, 0x0C, 5, 0x1C},  {50, 5, 0x0C, 25, 0x1C},
      {51, 5, 0x0E, 25, 0x1E}, {80, 8, 0x0E, 40, 0x1E}, {81, 8, 0x0A, 40, 0x1A},
      {99, 9, 0x0A, 49, 0x1A},
  };
  for (const auto& c : kCases) {
    const std::string what = "at " + std::to_string(c.position) + " %";
    OpenForProg();
    ShowProgress(100, c.position);
    const int y = CursorRow();
    ExpectCells(kFirstLineCell, y, c.line_cells, 0xFE, c.line_attr, what + ", line bar");
    ExpectCells(kFirstLineCell + c.line_cells, y, 10 - c.line_cells, ' ', 0x07, what + ", line");
    ExpectCells(7, 24, c.total_cells, 0xFE, c.total_attr, what + ", total bar");
    ExpectCells(7 + c.total_cells, 24, 50 - c.total_cells, ' ', 0x17, what + ", total");
    EndLine();
  }
}

TEST_F(ProgressScreenTest, ShowProgress_LengthAndTotalOfZeroShowHundredPercent) {
  // With a length and a total of 0 there is nothing to divide by, and 0 of 0 counts as complete:
  // 100 %, full bars and the colour of the top band.
  OpenForProg(0);
  ShowProgress(0, 0);
  ShowProgress(0, 0);

  EXPECT_EQ(Cells(68, 71, 1), "100%");
  ExpectCells(kFirstLineCell, 1, 10, 0xFE, 0x0A, "line bar");
  EXPECT_EQ(Cells(59, 62, 24), "100%");
  ExpectCells(7, 24, 50, 0xFE, 0x1A, "total bar");
}

TEST_F(ProgressScreenTest, ShowProgress_AboveHundredPercentBarsStopAtTheirLastCell) {
  OpenForProg(100);
  // The total adds the finished bytes to the position: 100 + 150 of 100 is 250 %, against 150 %
  // for the variable. The numbers are shown as they are, while the filled cells stop at 10 and 50.
  Stats.bytesDone = 100;
  ShowProgress(100, 150);

  EXPECT_EQ(Cells(55, 71, 1), "[" + std::string(10, '\xFE') + "] 150%");
  ExpectCells(7, 24, 50, 0xFE, 0x1A, "total bar");
  EXPECT_EQ(Cell(57, 24), (machine::Cell{']', 0x17}));
  EXPECT_EQ(Cells(59, 62, 24), "250%");
}

TEST_F(ProgressScreenTest, DrawStatusRows_RateAndTimeLeft) {
  // The rate is (bytes_done + position) / elapsed time and the time left is the remaining bytes /
  // rate, both cut to whole numbers. For the first packet 100 bytes in 0.05 s give 2000, and 9900
  // / 2000 = 4.95 shows as 0:04. The time left turns to 0:00 when 1000 minutes or more remain or
  // when more bytes have moved than expected, and the rate shown stops at 65535.
  static const struct {
    const char* what;
    std::uint32_t elapsed_ms;
    std::int32_t bytes_total;
    std::int32_t bytes_done;
    std::uint16_t position;  // of a variable of 1000 bytes
    const char* time_left;   // columns 72 to 77 of row 24
    const char* rate;        // columns 73 to 77 of row 25
  } kCases[] = {
      {"no whole second yet", 990, 1000, 0, 500, "  0:00", "  505"},
      {"the first packet", 50, 10'000, 0, 100, "  0:04", " 2000"},
      {"two seconds", 2'000, 1000, 0, 400, "  0:03", "  200"},
      {"999 minutes 59 seconds left", 1'000, 60'000, 0, 1, "999:59", "    1"},
      {"1000 minutes left", 1'000, 60'001, 0, 1, "  0:00", "    1"},
      {"beyond 16 bits of seconds left", 1'000, 70'001, 0, 1, "  0:00", "    1"},
      {"past an hour", 3'700'000, 38'000, 36'000, 1000, "  1:40", "   10"},
      {"more moved than in the transfer", 1'000, 100, 200, 0, "  0:00", "  200"},
      {"faster than five digits", 1'000, 140'000, 69'000, 1000, "  0:01", "65535"},
  };
  for (const auto& c : kCases) {
    OpenForProg(c.bytes_total);
    Stats.bytesDone = c.bytes_done;
    PauseMs(c.elapsed_ms);
    ShowProgress(1000, c.position);
    EXPECT_EQ(Cells(72, 77, 23), c.time_left) << c.what;
    EXPECT_EQ(Cells(73, 77, 24), c.rate) << c.what;
    EndLine();
  }
}

TEST_F(ProgressScreenTest, DrawStatusRows_NoRateYetIsTriedAgainOnTheNextCall) {
  OpenForProg(20'000);
  // No time has passed at this call, so there is no rate. It must not start the ten-call wait, or
  // the second call would still show 0.
  ShowProgress(20'000, 0);
  EXPECT_EQ(Cells(73, 77, 24), "    0");
  PauseMs(100);
  ShowProgress(20'000, 100);  // 100 bytes in 0.1 s, 19900 / 1000 s left
  EXPECT_EQ(Cells(72, 77, 23), "  0:19");
  EXPECT_EQ(Cells(73, 77, 24), " 1000");
}

TEST_F(ProgressScreenTest, DrawStatusRows_RateAndTimeLeftChangeOnOneCallInTen) {
  OpenForProg(20'000);
  PauseMs(1000);
  ShowProgress(20'000, 100);  // rate 100, (20000 - 100) / 100 = 199 s left
  EXPECT_EQ(Cells(72, 77, 23), "  3:19");
  EXPECT_EQ(Cells(73, 77, 24), "  100");

  // Calls 2 to 10 keep the figures of call 1, although working them out again would give others:
  // at call 2, 2000 bytes in 2 s are 1000 per second, not 100. The byte count of the variable
  // still moves on every call.
  for (int call = 2; call <= 10; ++call) {
    PauseMs(1000);
    const auto position = static_cast<std::uint16_t>(1000 * call);
    ShowProgress(20'000, position);
    EXPECT_EQ(Cells(72, 77, 23), "  3:19") << "call " << call;
    EXPECT_EQ(Cells(73, 77, 24), "  100") << "call " << call;
    EXPECT_EQ(Cells(46, 51, 23), NumberField(position, 6, 6).str()) << "call " << call;
  }

  PauseMs(1000);
  ShowProgress(20'000, 11'000);  // 11 s: rate 1000, 9 s left
  EXPECT_EQ(Cells(72, 77, 23), "  0:09");
  EXPECT_EQ(Cells(73, 77, 24), " 1000");
}

TEST_F(ProgressScreenTest, ShowDoneLine_FillsBarInGreyAndShowsTimeSinceOpening) {
  // Part seconds are dropped, so 1500 ms shows 0:01, and minutes do not turn into hours: 3723 s is
  // 62:03.
  static const struct {
    std::uint32_t elapsed_ms;
    const char* time;
  } kCases[] = {{1'500, " 0:01"}, {65'000, " 1:05"}, {3'723'000, "62:03"}};
  for (const auto& c : kCases) {
    OpenForProg();
    ShowProgress(100, 0);
    PauseMs(c.elapsed_ms);
    ShowProgress(100, 100);
    // Read before ShowDoneLine, which ends the line and moves the cursor to the next row.
    const int y = CursorRow();
    ShowDoneLine();
    EXPECT_EQ(Row(y),
              Padded(kProgLine.substr(0, 56) + std::string(10, '\xFE') + "] Done " + c.time))
        << c.elapsed_ms << " ms";
    ExpectCells(kFirstLineCell, y, 10, 0xFE, 0x07, "done bar");
    EXPECT_EQ(WhereX(), 1);
    EXPECT_EQ(CursorRow(), y + 1) << "the line is ended";
  }
}

TEST_F(ProgressScreenTest, TwoVariables_FinishedCountDuringSecondAndAfterClosing) {
  GotoXY(1, 1);
  OpenProgress();
  Stats.varsTotal = 2;
  Stats.bytesTotal = 110;

  ShowGettingLine(0);
  ShowProgress(100, 0);
  ShowProgress(100, 100);
  ShowDoneLine();
  // The caller adds the finished variable itself, after its last ShowProgress call. That call adds
  // the position to bytesDone, so raising it earlier would count these bytes twice.
  Stats.bytesDone += 100;
  Stats.varsDone += 1;

  ShowGettingLine(1);
  ShowProgress(10, 0);
  ShowProgress(10, 5);
  EXPECT_EQ(Row(23),
            "Var      1/2       Total    105/110    CurVar      5/10       Time Left   0:00  ");
  EXPECT_EQ(Row(2), Padded("Getting variable :        A, Real           Progress : [" + kBar +
                           kBar + kBar + kBar + kBar + "     ]  50%"));
  ShowProgress(10, 10);
  ShowDoneLine();
  Stats.bytesDone += 10;
  Stats.varsDone += 1;

  // The final count is on the screen only during the pause before the rows
  // are blanked.
  std::string count_while_closing;
  // The event fires while CloseProgress pauses on the virtual clock; with a pause shorter than 25
  // ms the string would not be filled in time and the check would fail. The lambda holds a
  // reference, so count_while_closing must outlive the call.
  pc_.events().Schedule(pc_.clock().NowNs() + 25 * machine::kNsPerMs,
                        [&] { count_while_closing = Cells(0, 16, 23); });
  CloseProgress();
  EXPECT_EQ(count_while_closing, "Var      2/2     ");

  EXPECT_EQ(Row(0), std::string(80, ' '));
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(Row(24), std::string(80, ' '));
  for (int y : {0, 23, 24}) ExpectCells(0, y, 80, ' ', 0x07, "blanked row");
  EXPECT_EQ(Row(1).substr(0, 26), "Getting variable :    PROG");
  EXPECT_EQ(Row(2).substr(66), "] Done  0:00  ");

  // The window is the whole screen again and the next line follows the last
  // finished one.
  EXPECT_EQ(pc_.screen().window_top(), 1);
  EXPECT_EQ(pc_.screen().window_bottom(), 25);
  WriteLine("next");
  EXPECT_EQ(Row(3), Padded("next"));
}

TEST_F(ProgressScreenTest, ProgressWindow_LinesScrollBetweenTheFixedRows) {
  // Screen row 23 is the last row of the window, so ending the first line scrolls it to index 21
  // and the second line takes index 22. The rows at 0, 23 and 24 lie outside the window and stay
  // in place.
  GotoXY(1, 23);
  OpenProgress();  // cursor on the window's last row
  Stats.varsTotal = 2;
  Stats.bytesTotal = 110;
  ShowGettingLine(0);
  ShowProgress(100, 100);
  ShowDoneLine();  // scrolls the window
  ShowGettingLine(1);
  EXPECT_EQ(Row(0), kTitle);
  EXPECT_EQ(Row(21).substr(0, 66), kProgLine.substr(0, 56) + std::string(10, '\xFE'));
  EXPECT_EQ(Row(22), Padded("Getting variable :        A, Real           Progress : [          ]"));
  EXPECT_EQ(Row(23).substr(0, 10), "Var      0");
  EXPECT_EQ(Row(24).substr(0, 7), "Total [");
}

// The 32-bit build's console clamps cursor moves into the window; the same
// opening then keeps the column and lands on the nearest row of the window.
class ClampingProgressScreenTest : public DisplayTest {
 protected:
  static machine::PcOptions Clamping() {
    machine::PcOptions options;
    options.clamp_cursor = true;
    return options;
  }
  ClampingProgressScreenTest() : DisplayTest(Clamping()) {
    TheCalculator->CalcDir[0] = Entry("PROG1", 100, 0x12);
    TheCalculator->CalcDirLast = 0;
  }
};

TEST_F(ClampingProgressScreenTest, OpenProgress_CursorOutsideWindowIsClampedToItsNearestRow) {
  // Rows 25 and 24 both land on the window's row 22, and row 1 on its row 1, with column 7 kept,
  // where the unclamped console goes to (1, 1).
  static const struct {
    int x, y;
    int window_x, window_y;
  } kCases[] = {{7, 25, 7, 22}, {7, 24, 7, 22}, {7, 1, 7, 1}, {7, 12, 7, 11}};
  for (const auto& c : kCases) {
    Window(1, 1, 80, 25);
    GotoXY(c.x, c.y);
    OpenProgress();
    EXPECT_EQ(WhereX(), c.window_x) << "cursor at " << c.x << "," << c.y;
    EXPECT_EQ(WhereY(), c.window_y) << "cursor at " << c.x << "," << c.y;
  }
  // From row 25 the line starts on screen row 23, in the same column.
  Window(1, 1, 80, 25);
  GotoXY(7, 25);
  OpenProgress();
  ShowGettingLine(0);
  EXPECT_EQ(Cells(6, 24, 22), "Getting variable : ");
}

}  // namespace
}  // namespace display_test
