#include "machine/host/console/plain_text_view.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/text_screen.h"

namespace machine {
namespace {

class PlainTextViewTest : public ::testing::Test {
 protected:
  PlainTextViewTest() : view_(screen_, [this](std::string_view bytes) { out_ += bytes; }) {
    screen_.set_observer(&view_);
  }
  std::string Flushed() {
    view_.Flush();
    return out_;
  }

  TextScreen screen_;
  PlainTextView view_;
  std::string out_;
};

TEST_F(PlainTextViewTest, LineRedrawnInPlaceComesOutOnceInItsLastState) {
  screen_.WriteText("Getting variable : A [          ]");
  for (const char* step : {"  0%", " 50%", "100%"}) {
    screen_.GotoXY(36, screen_.WhereY());
    screen_.WriteText(step);
    screen_.GotoXY(23, screen_.WhereY());
    screen_.WriteText("\xFE\xFE");
  }
  EXPECT_EQ(Flushed(), "") << "nothing of an unfinished line";
  screen_.GotoXY(23, screen_.WhereY());
  screen_.WriteText(std::string(10, '\xFE') + "] Done  0:00");
  screen_.EndLine();
  EXPECT_EQ(Flushed(), "Getting variable : A [■■■■■■■■■■] Done  0:00\n");
}

TEST_F(PlainTextViewTest, TextOnAnotherRowAndWrappedTextStayOneLineAsWritten) {
  screen_.WriteText("Getting ");
  screen_.ClrScr();
  screen_.GotoXY(5, 3);
  screen_.WriteText("screen");
  screen_.EndLine();
  const std::string long_text(100, 'x');
  screen_.WriteText(long_text);
  screen_.EndLine();
  EXPECT_EQ(Flushed(), "Getting screen\n" + long_text + "\n");
}

TEST_F(PlainTextViewTest, WindowMovedUnderTheCursorKeepsTheLine) {
  // The progress screen narrows the window with the cursor kept in place.
  screen_.EndLine();
  screen_.WriteText("Preparing : ");
  const int x = screen_.WhereX();
  const int y = screen_.WhereY();
  screen_.Window(1, 2, 80, 23);
  screen_.GotoXY(x, y - 1);
  screen_.WriteText("A, 1 variables.");
  screen_.EndLine();
  EXPECT_EQ(Flushed(), "\nPreparing : A, 1 variables.\n");
}

TEST_F(PlainTextViewTest, FinishGivesOutTheUnfinishedLineAsItStands) {
  screen_.WriteText("Press any key");
  screen_.GotoXY(1, screen_.WhereY());
  screen_.WriteText("P");
  view_.Finish();
  EXPECT_EQ(out_, "Press any key");
}

}  // namespace
}  // namespace machine
