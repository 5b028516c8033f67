// The full-screen mode of the built programs in a real pseudo-terminal against
// the virtual TI-86: the walk a user makes, and the plain output of today when
// there is no terminal.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "host/terminal_restore.h"
#include "host/vt_screen.h"
#include "support/temp_dir.h"
#include "vcalc/memory.h"
#include "vcalc/memory_file.h"

namespace testing_support {
namespace {

const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

EnvSettings Ports(const std::string& memory_file) {
  return QuietPorts({{"KAVIK_VIRTUALMEMORY", memory_file}});
}

// A walk of steps: each waits until the screen shows what it needs, then
// types its keys.
struct Step {
  std::string what;
  std::function<bool(const VtScreen&)> ready;
  std::string keys;
};

bool Shows(const VtScreen& vt, std::string_view text) {
  for (int row = 0; row < vt.rows(); ++row) {
    if (vt.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The right panel's rows, from the 25 x 80 screen.
std::string RightRow(const VtScreen& vt, int row) {
  const std::string text = vt.Row(row);
  // Box characters are three bytes in UTF-8: skip the left panel's 40 cells.
  std::size_t at = 0;
  for (int cells = 0; cells < 41 && at < text.size(); ++cells) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  return text.substr(at);
}

struct Walk {
  std::vector<Step> steps;
  std::size_t done = 0;
  std::size_t fed = 0;
  VtScreen vt{25, 80};

  std::string operator()(const std::string& so_far, pid_t) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    if (done < steps.size() && steps[done].ready(vt)) return steps[done++].keys;
    return {};
  }
};

const std::string kF2 = "\x1bOQ", kF5 = "\x1b[15~", kF10 = "\x1b[21~", kDown = "\x1b[B";

void WalkThePanels(const std::string& program) {
  SCOPED_TRACE(program);
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  // The calculators' memory files elsewhere, so the saved files are the walk's.
  TempDir calcs;

  // The demo calculator: two of its variables into a new saved file.
  Walk first;
  first.steps = {
      {"the panels",
       [](const VtScreen& vt) {
         return Shows(vt, "Calc Mem free = ") && Shows(vt, " A        Real") && Shows(vt, "10Quit");
       },
       " " + std::string(" ") + kF5},
      {"the name prompt", [](const VtScreen& vt) { return Shows(vt, "group.86g_"); },
       std::string(9, '\x7f') + "pair.86g\r"},
      {"the new file listed",
       [](const VtScreen& vt) {
         return Shows(vt, "2 variables copied to pair.86g") && Shows(vt, " pair.86g ");
       },
       "\t" + kDown + "\r"},
      {"the file opened",
       [](const VtScreen& vt) {
         return RightRow(vt, 4).starts_with(" A        Real") &&
                RightRow(vt, 5).starts_with(" B        Real");
       },
       kF10},
  };
  PtyRun one =
      RunInPty(program, {}, dir.path(), Ports(calcs.PathOf("calc1.86g")), 25, 80, std::ref(first));
  EXPECT_EQ(first.done, first.steps.size())
      << "stuck at: " << first.steps[std::min(first.done, first.steps.size() - 1)].what;
  EXPECT_EQ(one.result.exit_code, 0);
  EXPECT_EQ(one.modes_changed, "");
  EXPECT_TRUE(dir.Exists("pair.86g"));

  // Another calculator, without B: B from the file, and F2 shows it there.
  vcalc::Memory lacking;
  lacking.Store({"X", vcalc::kTypeReal, {0, 0, 0xFC, 0x12, 0, 0, 0, 0, 0, 0}});
  ASSERT_TRUE(vcalc::SaveMemory(calcs.PathOf("calc2.86g"), lacking));
  Walk second;
  second.steps = {
      {"the panels",
       [](const VtScreen& vt) {
         return Shows(vt, " X        Real") && Shows(vt, " pair.86g ") && Shows(vt, "10Quit");
       },
       "\t\r"},
      {"the file opened",
       [](const VtScreen& vt) { return RightRow(vt, 5).starts_with(" B        Real"); },
       kDown + kDown + " " + kF5},
      {"back after the send",
       [](const VtScreen& vt) { return Shows(vt, "1 variable sent from pair.86g"); }, kF2},
      {"the calculator read again",
       [](const VtScreen& vt) {
         return Shows(vt, "Calculator read") &&
                vt.Row(4).find(" B        Real") != std::string::npos;
       },
       kF10},
  };
  PtyRun two =
      RunInPty(program, {}, dir.path(), Ports(calcs.PathOf("calc2.86g")), 25, 80, std::ref(second));
  EXPECT_EQ(second.done, second.steps.size())
      << "stuck at: " << second.steps[std::min(second.done, second.steps.size() - 1)].what;
  EXPECT_EQ(two.result.exit_code, 0);
  // F10 gives the terminal back as it was.
  EXPECT_EQ(two.modes_changed, "");
  EXPECT_EQ(two.unread_input, 0);
  EXPECT_EQ(ViewModesLeft(second.vt), "");
  vcalc::Memory after;
  ASSERT_TRUE(vcalc::LoadMemory(calcs.PathOf("calc2.86g"), &after));
  EXPECT_NE(after.Find("B"), nullptr) << "the calculator kept what it was sent";
}

TEST(FullScreenBinaryTest, PanelsCopyIntoANewFileAndBackToACalculatorThatLackedIt) {
  WalkThePanels(KAVIK_TI_BINARY);
  WalkThePanels(KAVIK_TI32_BINARY);
}

TEST(FullScreenBinaryTest, WithoutATerminalBothProgramsPrintWhatTheyAlwaysDid) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  for (const std::string program : {KAVIK_TI_BINARY, KAVIK_TI32_BINARY}) {
    BinaryResult run = RunBinary(program, {}, dir.path(), Ports("calc.86g"));
    EXPECT_EQ(run.exit_code, 0) << program;
    const std::string banner_end =
        " SILENT Linking software for dos (c) 2026 the kavik-ti authors\n\n";
    const std::size_t at = run.out.find(banner_end);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at + banner_end.size()),
              "Iniatilizing for TI-86 mode\nTUI/GUI system not implemented yet, sorry!\n")
        << program;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace testing_support
