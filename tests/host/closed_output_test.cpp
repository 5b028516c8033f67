// A reader of standard output that goes away (kavik-ti r all.86g | head -1)
// does not stop the run: the transfer and its file are finished, nothing
// temporary is left, and the code is that of a run whose output was read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

// Standard output a pipe whose reader has already gone: every write fails.
void StdoutWithoutReader() {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(126);
  ::close(ends[0]);
  ::dup2(ends[1], STDOUT_FILENO);
  ::close(ends[1]);
  ::signal(SIGPIPE, SIG_DFL);
}

TEST(ClosedOutputTest, TransferGoesOnToItsEndWhenNobodyReadsStandardOutput) {
  static const struct {
    std::vector<std::string> args;
    const char* written;  // the file the run writes, or ""
    const char* action;   // what the calculator's user does
  } kCases[] = {
      {{"r", "all.86g"}, "all.86g", ""},
      {{"rc", "some.86g", "=PROG1", "=1"}, "some.86g", ""},
      {{"b", "mine.86b"}, "mine.86b", "send-backup"},
      {{"x", "sent.86g"}, "", ""},
      {{"d"}, "", ""},
      {{"s"}, "", ""},  // the bitmap itself to standard output, the text to standard error
  };
  for (const auto& c : kCases) {
    const std::string label = c.args.front();
    // The same run twice, from the same calculator: read, then unread.
    std::string expected;
    int expected_code = -1;
    for (const bool read : {true, false}) {
      TempDir dir;
      dir.Write("kavik-ti.ini", kIni);
      {
        // The file x sends: what r receives from the demo calculator.
        BinaryResult made =
            RunBinary(KAVIK_TI_BINARY, {"r", "sent.86g", "=PROG1"}, dir.path(), QuietPorts());
        ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
      }
      BinaryResult run = RunBinary(KAVIK_TI_BINARY, c.args, dir.path(),
                                   QuietPorts({{"KAVIK_VIRTUALACTION", c.action}}), 60'000,
                                   read ? std::function<void()>() : StdoutWithoutReader);
      EXPECT_EQ(run.signal, 0) << label;
      const std::string file = *c.written != '\0' ? dir.Read(c.written) : "";
      if (read) {
        expected = file;
        expected_code = run.exit_code;
        EXPECT_EQ(expected_code, 0) << label << run.out << run.err;
        continue;
      }
      EXPECT_EQ(run.exit_code, expected_code) << label << run.err;
      if (label != "s") {
        EXPECT_EQ(run.err, "") << label;
      }
      EXPECT_EQ(file, expected) << label << ": the file complete";
      if (*c.written != '\0') {
        EXPECT_FALSE(file.empty()) << label;
        EXPECT_TRUE(dir.Beside(c.written).empty()) << label << ": no temporary file";
      }
    }
  }
}

}  // namespace
}  // namespace testing_support
