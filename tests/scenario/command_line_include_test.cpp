// Include files through the program's entry: the echo of their lines,
// missing files, comments and switches, and the line limit.
#include <gtest/gtest.h>

#include <string>

#include "front/run_options.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/program_run.h"

namespace {

using testing_support::ParseOnlyTranscript;
using testing_support::ProgramRig;
using testing_support::RunParseOnly;

TEST(CommandLineIncludeTest, LinesAreEchoedTrimmedExceptSwitchesAndComments) {
  ProgramRig rig;
  rig.dir().Write("inc.txt",
                  "  calc.86g  \r\n"
                  "\t =PROG1 ; the program\r\n"
                  "; a comment line\r\n"
                  "\r\n"
                  "   \r\n"
                  "-a\r\n"
                  "-sd ; sorted\r\n"
                  "=B\r\n");
  EXPECT_EQ(RunParseOnly(rig, "r @inc.txt"), 50);
  EXPECT_EQ(rig.transcript(), ParseOnlyTranscript("Opening include file : inc.txt\n"
                                                  "1: calc.86g\n"
                                                  "1: =PROG1 ; the program\n"
                                                  "1: =B\n"));
  ASSERT_EQ(RunOptions->FileCount, 1);
  const FileArg& arg = *RunOptions->FileArgs[1];
  EXPECT_EQ(arg.FileName, "calc.86g");
  ASSERT_EQ(arg.NameCount, 2);
  EXPECT_EQ(arg.Names[1], "PROG1");
  EXPECT_EQ(arg.Names[2], "B");
  EXPECT_TRUE(RunOptions->AutoDetect);
  EXPECT_EQ(RunOptions->Sort, SortOrder::kDescending);
}

TEST(CommandLineIncludeTest, NestedFilesEchoTheirLevelAndEachCommandLineFileStartsAtOne) {
  ProgramRig rig;
  rig.dir().Write("outer.txt", "@inner.txt\r\nouter.86g\r\n");
  rig.dir().Write("inner.txt", "inner.86g\r\n");
  EXPECT_EQ(RunParseOnly(rig, "x @outer.txt @inner.txt"), 50);
  EXPECT_EQ(rig.transcript(), ParseOnlyTranscript("Opening include file : outer.txt\n"
                                                  "Opening include file : inner.txt\n"
                                                  "2: inner.86g\n"
                                                  "1: outer.86g\n"
                                                  "Opening include file : inner.txt\n"
                                                  "1: inner.86g\n"));
  ASSERT_EQ(RunOptions->FileCount, 3);
  EXPECT_EQ(RunOptions->FileArgs[1]->FileName, "inner.86g");
  EXPECT_EQ(RunOptions->FileArgs[2]->FileName, "outer.86g");
}

TEST(CommandLineIncludeTest, MissingIncludeFileIsReportedAndParsingGoesOn) {
  ProgramRig rig;
  rig.dir().Write("inc.txt", "@gone.txt\r\nb.86g\r\n");
  EXPECT_EQ(RunParseOnly(rig, "r a.86g @nope.txt @inc.txt c.86g"), 50);
  EXPECT_EQ(rig.transcript(),
            ParseOnlyTranscript("Opening include file : nope.txt Error file does not exist\n"
                                "Opening include file : inc.txt\n"
                                "Opening include file : gone.txt Error file does not exist\n"
                                "1: b.86g\n"));
  EXPECT_EQ(RunOptions->FileCount, 3);
}

TEST(CommandLineIncludeTest, LineThatThe127LimitWouldChangeIsRefused) {
  const std::string long_name(130, 'n');
  const std::string long_comment = "a.86g ; " + std::string(150, 'c');
  ProgramRig rig;
  rig.dir().Write("inc.txt", "@" + long_name + "\r\n" + long_comment + "\r\n" +
                                 std::string(140, ' ') + "\r\nb.86g" + std::string(200, ' ') +
                                 "\r\n");
  EXPECT_EQ(RunParseOnly(rig, "r @inc.txt"), 50);
  // Only the comment and blanks would be cut from the other lines: they count.
  EXPECT_EQ(rig.transcript(),
            ParseOnlyTranscript("Opening include file : inc.txt\n"
                                "Error : include file line longer than 127 characters skipped\n"
                                "1: " +
                                long_comment.substr(0, 127) +
                                "\n"
                                "1: b.86g\n"));
  ASSERT_EQ(RunOptions->FileCount, 2);
  EXPECT_EQ(RunOptions->FileArgs[1]->FileName, "a.86g");
}

}  // namespace
