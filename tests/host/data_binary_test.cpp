// The built program on the calculator's data, as a user runs it in a shell:
// v piped gives plain UTF-8, values given as arguments keep their bytes.
#include <gtest/gtest.h>

#include <string>

#include "host/binary_run.h"
#include "scenario/saved_file_forms.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const std::string kProgram = KAVIK_TI_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A standard saved file with a picture: a dark top-left 2 x 2 square and a
// single pixel in the second row.
std::string PictureFile() {
  std::string data("\xF0\x03", 2);
  data.resize(2 + 1008, '\0');
  data[2] = static_cast<char>(0xC0);       // row 0: pixels 0 and 1
  data[2 + 16] = static_cast<char>(0x88);  // row 1: pixels 0 and 4
  return scenario::StandardFile({{"PIC1", 0x11, data, scenario::NamePad::kNone}});
}

TEST(DataBinaryTest, PipedViewIsPlainUtf8WithBlockCharacters) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  dir.Write("pic.86i", PictureFile());
  const BinaryResult run = RunBinary(kProgram, {"v", "pic.86i"}, dir.path(), QuietPorts());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  // Full block, upper half, a blank, then a lower half: rows 0 and 1.
  EXPECT_NE(run.out.find("PIC1 = picture 128x63\n\u2588\u2580  \u2584   "), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find('\xDB'), std::string::npos) << "no code page 437 byte";
}

TEST(DataBinaryTest, OnATerminalViewIsPlainTextTooSoNothingScrollsAway) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  dir.Write("pic.86i", PictureFile());
  const PtyRun run =
      RunInPty(kProgram, {"v", "pic.86i"}, dir.path(), QuietPorts(), 25, 80, nullptr);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.out;
  EXPECT_EQ(run.result.out.find('\x1b'), std::string::npos) << "no screen drawn in place";
  // Every line is there, the tty ending each with CR LF.
  EXPECT_NE(run.result.out.find("PIC1 = picture 128x63\r\n\u2588\u2580  \u2584   "),
            std::string::npos)
      << run.result.out;
  const std::size_t head = run.result.out.find("PIC1 = ");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(Occurrences(run.result.out.substr(head), "\r\n"), 1 + 64) << run.result.out;
  EXPECT_TRUE(run.modes_restored);
}

TEST(DataBinaryTest, ValuesGivenAsArgumentsKeepTheirBytes) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  // The calculator's negative sign, typed as UTF-8.
  const BinaryResult make =
      RunBinary(kProgram, {"m", "-i", "out.86g", "A=\u207B2.5", "L1={1,(2,-3)}", "S=\"HI\""},
                dir.path(), QuietPorts());
  ASSERT_EQ(make.exit_code, 0) << make.out << make.err;
  const BinaryResult view = RunBinary(kProgram, {"v", "out.86g"}, dir.path(), QuietPorts());
  ASSERT_EQ(view.exit_code, 0) << view.err;
  EXPECT_NE(view.out.find("A = -2.5\nL1 = {(1,0),(2,-3)}\nS = \"HI\"\n"), std::string::npos)
      << view.out;

  // A blank inside a value splits it, as the command line is split: told,
  // and nothing is written.
  const BinaryResult split =
      RunBinary(kProgram, {"m", "-i", "two.86g", "S=\"HI THERE\""}, dir.path(), QuietPorts());
  EXPECT_EQ(split.exit_code, 1) << split.out;
  EXPECT_FALSE(dir.Exists("two.86g"));
}

}  // namespace
}  // namespace testing_support
