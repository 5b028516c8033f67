#include "display/screen_cells.h"

#include <gtest/gtest.h>

#include "display_rig.h"
#include "platform/console.h"

namespace display_test {
namespace {

using ScreenCellsTest = DisplayTest;

TEST_F(ScreenCellsTest, PutTextWritesCellsOnlyWithoutCursorOrTranscript) {
  GotoXY(3, 4);
  PutText(10, 24, "Ab\xFE", 0x1E);
  EXPECT_EQ(Cells(9, 13, 24), " Ab\xFE ");
  for (int x = 10; x <= 12; ++x) EXPECT_EQ(Cell(x, 24).attr, 0x1E) << "column " << x;
  EXPECT_EQ(Cell(9, 24).attr, 0x07);
  EXPECT_EQ(Cell(13, 24).attr, 0x07);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_EQ(Transcript(), "");
}

TEST_F(ScreenCellsTest, PutTextOfEmptyStringWritesNoCell) {
  PutText(0, 0, "", 0x40);
  EXPECT_EQ(Cell(0, 0), (machine::Cell{' ', 0x07}));
}

TEST_F(ScreenCellsTest, PutTextDoesNotWrapOntoTheNextRow) {
  PutText(78, 3, "xyz", 0x17);
  EXPECT_EQ(Cells(78, 79, 3), "xy");
  EXPECT_EQ(Cell(0, 4), (machine::Cell{' ', 0x07}));
  EXPECT_EQ(Cell(0, 3), (machine::Cell{' ', 0x07}));
}

TEST_F(ScreenCellsTest, PutCellSetsCharacterAndAttribute) {
  PutCell(79, 24, 0xFE, 0x1A);
  EXPECT_EQ(Cell(79, 24), (machine::Cell{0xFE, 0x1A}));
}

}  // namespace
}  // namespace display_test
