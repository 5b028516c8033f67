// The full-screen mode of the built programs in a real pseudo-terminal against
// the virtual TI-86: the walk a user makes, and the plain output of today when
// there is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// types its keys, or gives the terminal a new size (rows, columns).
struct Step {
  std::string what;
  std::function<bool(const VtScreen&)> ready;
  std::string keys;
  int rows = 0;
  int columns = 0;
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

// The size of the program's terminal, set from the terminal's own side: the
// kernel tells the program with SIGWINCH.
void ResizeTerminalOf(pid_t pid, int rows, int columns) {
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << path;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  EXPECT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
  ::close(fd);
}

struct Walk {
  std::vector<Step> steps;
  std::size_t done = 0;
  std::size_t fed = 0;
  VtScreen vt{25, 80};

  Walk() = default;
  Walk(int rows, int columns) : vt(rows, columns) {}

  std::string operator()(const std::string& so_far, pid_t pid) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    if (done >= steps.size() || !steps[done].ready(vt)) return {};
    const Step& step = steps[done++];
    if (step.rows != 0) {
      // What comes next is drawn afresh at the new size.
      vt = VtScreen(step.rows, step.columns);
      ResizeTerminalOf(pid, step.rows, step.columns);
    }
    return step.keys;
  }
  std::string Stuck() const {
    return done < steps.size() ? steps[done].what : std::string("nowhere");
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

const std::string kF3 = "\x1bOR", kF7 = "\x1b[18~", kF8 = "\x1b[19~", kEsc = "\x1b";

// Box corners as the terminal shows them (code page 437 in UTF-8).
const std::string kTopRight = "\xE2\x95\x97", kBottomRight = "\xE2\x95\x9D";

// The panels fill the screen: their frames end at its right and bottom edges.
bool FramesFill(const VtScreen& vt) {
  const int right = vt.columns() - 1;
  return vt.At(1, right).text == kTopRight && vt.At(vt.rows() - 2, right).text == kBottomRight &&
         vt.At(1, vt.columns() / 2 - 1).text == kTopRight &&
         vt.Row(vt.rows() - 1).starts_with("1Help");
}

// The number after "Calc Mem free = ", -1 when none is shown.
long FreeShown(const VtScreen& vt) {
  static constexpr std::string_view kLabel = "Calc Mem free = ";
  for (int row = 0; row < vt.rows(); ++row) {
    const std::string text = vt.Row(row);
    const std::size_t at = text.find(kLabel);
    if (at != std::string::npos) return std::strtol(text.c_str() + at + kLabel.size(), nullptr, 10);
  }
  return -1;
}

vcalc::Variable RealVariable(std::string name, std::uint8_t digit) {
  return {std::move(name), vcalc::kTypeReal, {0, 0, 0xFC, digit, 0, 0, 0, 0, 0, 0}};
}

// A saved file of the variables, in the group form the virtual calculator
// keeps its memory in.
void WriteSavedFile(const std::string& path, const std::vector<vcalc::Variable>& vars) {
  vcalc::Memory memory;
  for (const vcalc::Variable& v : vars) memory.Store(v);
  ASSERT_TRUE(vcalc::SaveMemory(path, memory)) << path;
}

void ExpectWalked(const Walk& walk, const PtyRun& run) {
  EXPECT_EQ(walk.done, walk.steps.size()) << "stuck at: " << walk.Stuck();
  EXPECT_FALSE(run.result.timed_out);
  EXPECT_EQ(run.result.exit_code, 0);
  EXPECT_EQ(run.modes_changed, "");
  EXPECT_EQ(ViewModesLeft(walk.vt), "");
}

TEST(FullScreenBinaryTest, PanelsFollowTheTerminalsSizeAndASmallOneIsAskedToGrow) {
  for (const std::string program : {KAVIK_TI_BINARY, KAVIK_TI32_BINARY}) {
    SCOPED_TRACE(program);
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    TempDir calcs;
    Walk walk(43, 132);
    walk.steps = {
        {"the panels at 132 x 43", FramesFill, "", 30, 100},
        {"the panels at 100 x 30", FramesFill, "", 20, 60},
        {"the notice at 60 x 20",
         [](const VtScreen& vt) {
           return vt.Row(0).starts_with("Please make the window at least 80 x 24 ( q quits )");
         },
         "q"},
    };
    PtyRun run =
        RunInPty(program, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 43, 132, std::ref(walk));
    ExpectWalked(walk, run);
  }
}

TEST(FullScreenBinaryTest, WithTheCalculatorOffTheSavedFilesAreListedAndViewed) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  WriteSavedFile(dir.PathOf("group.86g"), {RealVariable("X", 0x12), RealVariable("Y", 0x34)});
  TempDir calcs;
  EnvSettings env = Ports(calcs.PathOf("calc.86g"));
  env["KAVIK_VIRTUALFAULT"] = "off";
  Walk walk;
  walk.steps = {
      {"the panels without a calculator",
       [](const VtScreen& vt) {
         return Shows(vt, "( no calculator )") && Shows(vt, "No answer from the calculator") &&
                RightRow(vt, 3).starts_with(" group.86g ");
       },
       "\t\r"},
      {"the file opened", [](const VtScreen& vt) { return RightRow(vt, 5).starts_with(" Y "); },
       kDown + kDown + kF3},
      {"the entry viewed",
       [](const VtScreen& vt) { return Shows(vt, "Y in group.86g") && Shows(vt, " Y = "); }, kEsc},
      {"back in the panels", [](const VtScreen& vt) { return Shows(vt, "Comment = "); }, "q"},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), env, 25, 80, std::ref(walk));
  ExpectWalked(walk, run);
}

TEST(FullScreenBinaryTest, F5ToTheCalculatorShowsItAfterwardsAndAsksOverANameItHas) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  WriteSavedFile(dir.PathOf("group.86g"), {RealVariable("X", 0x99), RealVariable("B", 0x25)});
  TempDir calcs;
  vcalc::Memory calc;
  calc.Store(RealVariable("X", 0x12));
  ASSERT_TRUE(vcalc::SaveMemory(calcs.PathOf("calc.86g"), calc));
  long free_before = -1;
  Walk walk;
  walk.steps = {
      {"the panels",
       [&](const VtScreen& vt) {
         free_before = FreeShown(vt);
         return free_before > 0 && Shows(vt, " X        Real") && Shows(vt, " group.86g ");
       },
       "\t\r"},
      {"the file opened", [](const VtScreen& vt) { return RightRow(vt, 5).starts_with(" B "); },
       kDown + "  " + kF5},
      {"the question over X",
       [](const VtScreen& vt) { return Shows(vt, "X exists on the calculator."); }, "s"},
      {"B sent, X skipped, the panel read again",
       [&](const VtScreen& vt) {
         return Shows(vt, "1 variable sent from group.86g") &&
                vt.Row(4).find(" B        Real") != std::string::npos && FreeShown(vt) > 0 &&
                FreeShown(vt) < free_before;
       },
       kF10},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 25, 80,
                        std::ref(walk));
  ExpectWalked(walk, run);
  vcalc::Memory after;
  ASSERT_TRUE(vcalc::LoadMemory(calcs.PathOf("calc.86g"), &after));
  ASSERT_NE(after.Find("X"), nullptr);
  EXPECT_EQ(after.Find("X")->data, RealVariable("X", 0x12).data) << "skip kept the calculator's";
  EXPECT_NE(after.Find("B"), nullptr);
}

TEST(FullScreenBinaryTest, F3ShowsAListsElementsAndAPicturesPixels) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  TempDir calcs;
  vcalc::Memory calc;
  std::vector<std::uint8_t> list = {3, 0};
  for (std::uint8_t digit : {0x10, 0x20, 0x30}) {
    const std::vector<std::uint8_t> real = RealVariable("", digit).data;
    list.insert(list.end(), real.begin(), real.end());
  }
  calc.Store({"L1", vcalc::kTypeRealList, list});
  vcalc::Variable picture{"PIC2", vcalc::kTypePicture, std::vector<std::uint8_t>(2 + 1008, 0)};
  picture.data[0] = 0xF0;
  picture.data[1] = 0x03;
  picture.data[2] = 0xFF;  // the first row's first eight pixels
  calc.Store(picture);
  ASSERT_TRUE(vcalc::SaveMemory(calcs.PathOf("calc.86g"), calc));
  const std::string upper_half = "\xE2\x96\x80";  // code page 437's 0xDF
  Walk walk;
  walk.steps = {
      {"the panels", [](const VtScreen& vt) { return Shows(vt, " PIC2     Pict"); }, kF3},
      {"the list viewed", [](const VtScreen& vt) { return Shows(vt, "L1 = {1,2,3}"); }, kEsc},
      {"back", [](const VtScreen& vt) { return Shows(vt, "Calc Mem free = "); }, kDown + kF3},
      {"the picture viewed",
       [&](const VtScreen& vt) {
         return Shows(vt, "PIC2 = picture 128x63") &&
                vt.Row(2).starts_with(" " + upper_half + upper_half + upper_half);
       },
       kEsc},
      // Escape and a key in one read would be Alt and the key.
      {"back again", [](const VtScreen& vt) { return Shows(vt, "Calc Mem free = "); }, "q"},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 25, 80,
                        std::ref(walk));
  ExpectWalked(walk, run);
}

TEST(FullScreenBinaryTest, F7WithAPngNameWritesAPngOfTheCalculatorsScreen) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  TempDir calcs;
  Walk walk;
  walk.steps = {
      {"the panels", [](const VtScreen& vt) { return Shows(vt, "Calc Mem free = "); }, kF7},
      {"the name prompt", [](const VtScreen& vt) { return Shows(vt, "screen00.bmp_"); },
       std::string(12, '\x7f') + "x.png\r"},
      {"saved", [](const VtScreen& vt) { return Shows(vt, "Screen saved to x.png"); }, kF10},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 25, 80,
                        std::ref(walk));
  ExpectWalked(walk, run);
  const std::string bytes = dir.Read("x.png");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(image.width, 128u);
  EXPECT_EQ(image.height, 64u);
  png_image_free(&image);
}

TEST(FullScreenBinaryTest, F8OnASavedFileAsksAndNoKeepsItYesDeletesIt) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  WriteSavedFile(dir.PathOf("a.86n"), {RealVariable("A", 0x11)});
  TempDir calcs;
  bool kept_after_no = false;
  Walk walk;
  walk.steps = {
      {"the panels", [](const VtScreen& vt) { return RightRow(vt, 3).starts_with(" a.86n "); },
       "\t" + kF8},
      {"the question", [](const VtScreen& vt) { return Shows(vt, "Delete the file a.86n?"); }, "n"},
      {"kept",
       [&](const VtScreen& vt) {
         kept_after_no = dir.Exists("a.86n");
         return Shows(vt, "Nothing deleted");
       },
       kF8},
      {"asked again", [](const VtScreen& vt) { return Shows(vt, "Delete the file a.86n?"); }, "y"},
      {"deleted", [](const VtScreen& vt) { return Shows(vt, "a.86n deleted"); }, kF10},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 25, 80,
                        std::ref(walk));
  ExpectWalked(walk, run);
  EXPECT_TRUE(kept_after_no);
  EXPECT_FALSE(dir.Exists("a.86n"));
}

TEST(FullScreenBinaryTest, F5OfAVariableNamedWithAPathWritesInTheCurrentFolder) {
  TempDir top;
  const std::string here = top.PathOf("a/b");
  ASSERT_EQ(::mkdir(top.PathOf("a").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
  top.Write("a/b/kavik-ti.ini", kIni);
  TempDir calcs;
  vcalc::Memory calc;
  calc.Store(RealVariable("../../x", 0x42));
  ASSERT_TRUE(vcalc::SaveMemory(calcs.PathOf("calc.86g"), calc));
  Walk walk;
  walk.steps = {
      {"the panels", [](const VtScreen& vt) { return Shows(vt, " ../../x  Real"); }, kF5},
      {"the safe name offered",
       [](const VtScreen& vt) { return Shows(vt, "_dot._slash.._slashx.86n_"); }, "\r"},
      {"copied", [](const VtScreen& vt) { return Shows(vt, "1 variable copied to"); }, kF10},
  };
  PtyRun run =
      RunInPty(KAVIK_TI_BINARY, {}, here, Ports(calcs.PathOf("calc.86g")), 25, 80, std::ref(walk));
  ExpectWalked(walk, run);
  EXPECT_TRUE(top.Exists("a/b/_dot._slash.._slashx.86n"));
  EXPECT_FALSE(top.Exists("x.86n")) << "nothing two folders up";
}

TEST(FullScreenBinaryTest, F8OnAnEntryOfAFileWithALongNameChangesThatFileAlone) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  const std::string long_name = std::string(116, 'L') + ".86g";
  const std::string prefix = long_name.substr(0, 80);
  WriteSavedFile(dir.PathOf(long_name), {RealVariable("X", 0x12), RealVariable("Y", 0x34)});
  dir.Write(prefix, "the other file");
  TempDir calcs;
  Walk walk;
  walk.steps = {
      {"the panels", [](const VtScreen& vt) { return RightRow(vt, 3).starts_with(" LLLL"); },
       "\t\r"},
      {"the file opened", [](const VtScreen& vt) { return RightRow(vt, 5).starts_with(" Y "); },
       kDown + kF8},
      {"the question", [](const VtScreen& vt) { return Shows(vt, "Remove 1 entry from LLL"); },
       "y"},
      {"removed", [](const VtScreen& vt) { return Shows(vt, "1 entry removed from LLL"); }, kF10},
  };
  PtyRun run = RunInPty(KAVIK_TI_BINARY, {}, dir.path(), Ports(calcs.PathOf("calc.86g")), 25, 80,
                        std::ref(walk));
  ExpectWalked(walk, run);
  vcalc::Memory left;
  ASSERT_TRUE(vcalc::LoadMemory(dir.PathOf(long_name), &left));
  EXPECT_EQ(left.Find("X"), nullptr);
  EXPECT_NE(left.Find("Y"), nullptr);
  EXPECT_EQ(dir.Read(prefix), "the other file");
}

}  // namespace
}  // namespace testing_support
