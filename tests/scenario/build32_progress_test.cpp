// kavik-ti32's progress screen: percentages rounded half to even, and the
// cursor clamped into the window when the screen opens outside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "calc/ti86_link.h"
#include "display/progress_screen.h"
#include "machine/text_screen.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "support/program_run.h"

static_assert(testing_support::kBuild32, "a suite of kavik_tests32 only");

namespace scenario {
namespace {

// Every text the total's percentage field (row 25, columns 60 to 63) showed.
class TotalPercentRecorder final : public machine::ScreenObserver {
 public:
  explicit TotalPercentRecorder(machine::TextScreen& screen) : screen_(screen) {
    screen_.set_observer(this);
  }
  ~TotalPercentRecorder() override { screen_.set_observer(nullptr); }
  TotalPercentRecorder(const TotalPercentRecorder&) = delete;
  TotalPercentRecorder& operator=(const TotalPercentRecorder&) = delete;

  void OnConsoleText(std::string_view) override {}
  void OnScreenChanged() override { shown.insert(screen_.RowText(24).substr(59, 4)); }

  std::set<std::string> shown;

 private:
  machine::TextScreen& screen_;
};

TEST(Build32Progress, ExactlyTwelveAndAHalfPercentShowsAsTwelve) {
  // A 640-byte variable: its progress call at byte 80 is exactly 12.5 %.
  CalcRig r(1);
  r.SetIni("LPT1");
  r.Store({Sized("S", vcalc::kTypeString, 640)});
  TotalPercentRecorder total(r.rig().pc().screen());
  EXPECT_EQ(r.Run("r out.86g =S"), 0) << r.Console();

  // The variable's line: each call writes its percentage, then the cells of
  // its bar (one per ten percent).
  std::string calls;
  for (int percent : {0, 12, 25, 37, 50, 62, 74, 87, 99, 100}) {
    char field[8];
    std::snprintf(field, sizeof field, "%3d%%", percent);
    calls += field + std::string(static_cast<std::size_t>(percent / 10), '\xFE');
  }
  const std::string console = r.Console();
  EXPECT_NE(console.find("Progress : [          ]" + calls), std::string::npos) << console;
  EXPECT_EQ(console.find(" 13%"), std::string::npos);
  // The total's percentage on the status row.
  EXPECT_TRUE(total.shown.count(" 12%")) << "12 % never shown";
  EXPECT_FALSE(total.shown.count(" 13%"));
}

TEST(Build32Progress, ScreenOpenedWithTheCursorOnRow25StartsItsTextOnRow23InTheSameColumn) {
  // No command opens the screen there (each clears it first), so the display
  // is driven directly on the machine the 32-bit program runs on.
  testing_support::ProgramRig rig;
  InstallMachine(&rig.pc());
  DisplayStart();
  CreateCalculator('V', 0);
  DirEntry entry;
  entry.Name = "PROG1";
  entry.NameLength = 5;
  entry.Size = 100;
  entry.TypeId = 0x12;
  TheCalculator->CalcDir[0] = entry;
  TheCalculator->CalcDirLast = 0;

  for (int row : {25, 24}) {
    TextMode80();
    GotoXY(7, row);
    OpenProgress();
    ShowGettingLine(0);
    // Screen row 23 is 22 counted from 0; column 7 is 6.
    EXPECT_EQ(rig.Row(22).substr(6, 19), "Getting variable : ") << "row " << row;
    EXPECT_EQ(rig.Row(1).substr(0, 6), std::string(6, ' ')) << "row " << row;

    // Lines scroll up from there, between the fixed rows: the next one
    // starts at the window's bottom, the first above it.
    ShowDoneLine();
    ShowGettingLine(0);
    EXPECT_EQ(rig.Row(22).substr(0, 19), "Getting variable : ") << "row " << row;
    int first = -1;
    for (int y = 1; y < 22; ++y) {
      if (rig.Row(y).substr(6, 19) == "Getting variable : ") first = y;
    }
    EXPECT_GT(first, 1) << "row " << row;
    EXPECT_EQ(rig.Row(0).substr(0, 10), " Kavik-TI ") << "row " << row;
    EXPECT_EQ(rig.Row(23).substr(0, 3), "Var") << "row " << row;
    CloseProgress();
  }
}

}  // namespace
}  // namespace scenario
