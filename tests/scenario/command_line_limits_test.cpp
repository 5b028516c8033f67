// Lists of the command line that are full, and arguments that cannot all be
// done: one line names the limit, the run ends with code 1 before the link is
// opened and no file is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "front/run_options.h"
#include "send_receive_rig.h"
#include "support/build_variant.h"
#include "support/front_text.h"

namespace {

using scenario::CalcRig;

// Both limits depend on the build: 256 names and 128 levels in the 32-bit build, 512 names and 9
// levels otherwise. The expected refusal lines are put together from these constants, so a limit
// changed in the program has to be changed here as well.
constexpr int kFiles = testing_support::kBuild32 ? 256 : 512;
constexpr int kDepth = testing_support::kBuild32 ? 128 : 9;
// 256 * 1024 = 262144 arguments in the 32-bit build, 512 * 1024 = 524288 otherwise.
constexpr long kIncludedArguments = kFiles * 1024L;

// Calls line with 1 to count, not from 0, and ends each result with CR LF. A count of 0 gives an
// empty text.
std::string Lines(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += line(i) + "\r\n";
  return text;
}

// The names all differ, so a list of them can be refused for its length but not for an output
// named twice.
std::string FileLines(int count) {
  return Lines(count, [](int i) { return "f" + std::to_string(i) + ".86g"; });
}

std::string SelectorLines(int count) {
  return Lines(count, [](int i) { return "=N" + std::to_string(i); });
}

// The files are written to the run's directory before tail is run; label only tells which case a
// failed check belongs to.
struct RefusalCase {
  const char* label;
  std::string tail;
  std::vector<std::pair<std::string, std::string>> files;
  std::string line;  // the one refusal line
};

std::vector<RefusalCase> RefusalCases() {
  // The nesting case has no files here; they are added below through its index, 7. A case inserted
  // before it shifts that index.
  std::vector<RefusalCase> cases = {
      {"600 files for m -g",
       "m -g out.86g @many.txt",
       {{"many.txt", FileLines(600)}},
       "Error : more than " + std::to_string(kFiles) + " file names, nothing done"},
      {"one file past the limit of x",
       "x @many.txt",
       {{"many.txt", FileLines(kFiles + 1)}},
       "Error : more than " + std::to_string(kFiles) + " file names, nothing done"},
      {"1100 selectors",
       "r out.86g @names.txt",
       {{"names.txt", SelectorLines(1100)}},
       "Error : more than 1023 variable names for out.86g, nothing done"},
      {"the same output twice",
       "r a.86g =A a.86g =B",
       {},
       "Error : a.86g named twice to receive into, nothing done"},
      {"the same output in two spellings",
       "rc out.86g =A .//out.86g",
       {},
       "Error : .//out.86g named twice to receive into, nothing done"},
      {"a self-including file",
       "r @self.txt",
       {{"self.txt", "a.86g\r\n@self.txt\r\n"}},
       "Error : include file self.txt includes itself, nothing done"},
      {"a file that includes itself under another spelling",
       "r @self.txt",
       {{"self.txt", "a.86g\r\n@./self.txt\r\n"}},
       "Error : include file ./self.txt includes itself, nothing done"},
      {"include files nested too deep",
       "r @inc1.txt",
       {},
       "Error : include files nested more than " + std::to_string(kDepth) + " deep, nothing done"},
      {"too many include files opened",
       "d @opens.txt",
       {{"opens.txt", Lines(1025, [](int) { return "@leaf.txt"; })}, {"leaf.txt", "-s\r\n"}},
       "Error : more than 1024 include files opened, nothing done"},
      {"too many arguments from include files",
       "d a.86g @switches.txt",
       {{"switches.txt",
         Lines(static_cast<int>(kIncludedArguments) + 1, [](int) { return "-s"; })}},
       "Error : more than " + std::to_string(kIncludedArguments) +
           " arguments from include files, nothing done"},
  };
  // A chain of distinct files one level deeper than the build reads.
  RefusalCase& chain = cases[7];
  // With kDepth 9, inc1.txt to inc10.txt each include the next one and inc11.txt holds a plain
  // file name. Since no name comes twice, the refusal for a file that includes itself cannot hide
  // the one for depth.
  for (int level = 1; level <= kDepth + 1; ++level) {
    chain.files.push_back(
        {"inc" + std::to_string(level) + ".txt", "@inc" + std::to_string(level + 1) + ".txt\r\n"});
  }
  chain.files.push_back({"inc" + std::to_string(kDepth + 2) + ".txt", "a.86g\r\n"});
  return cases;
}

TEST(CommandLineLimitsTest, AFullListEndsTheRunWithItsLineAndCode1BeforeTheLink) {
  for (const RefusalCase& c : RefusalCases()) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const auto& [name, text] : c.files) r.rig().dir().Write(name, text);
    EXPECT_EQ(r.Run(c.tail), 1) << c.label;
    const std::string& transcript = r.rig().transcript();
    const std::string line = c.line + "\n";
    // Guards the subtraction in the next check: with a transcript shorter than the line, the
    // unsigned difference would wrap round.
    ASSERT_GE(transcript.size(), line.size()) << c.label;
    EXPECT_EQ(transcript.substr(transcript.size() - line.size()), line) << c.label;
    // find gives the first "Error : " in the transcript. When that is also where the last line
    // starts, no other refusal came before it.
    EXPECT_EQ(transcript.find("Error : "), transcript.size() - line.size())
        << c.label << ": one line, the last";
    EXPECT_TRUE(r.calc().wire_log().bytes().empty()) << c.label;
    // The outputs the cases could have made: the named ones and the first name of the long lists.
    for (const char* output : {"out.86g", "a.86g", "f1.86g"}) {
      EXPECT_FALSE(r.rig().dir().Exists(output)) << c.label << ": " << output;
    }
  }
}

TEST(CommandLineLimitsTest, ListsFilledToTheLimitAreKept) {
  testing_support::ProgramRig rig;
  // kFiles - 1 numbered names and last.86g fill the file list exactly; the 1023 selectors that
  // follow belong to the last name before them, so they fill that file's list.
  rig.dir().Write("many.txt", FileLines(kFiles - 1) + "last.86g\r\n" + SelectorLines(1023));
  EXPECT_EQ(testing_support::RunParseOnly(rig, "r @many.txt"), 50);
  ASSERT_EQ(RunOptions->FileCount, kFiles);
  // FileArgs and Names both count from 1, so the last entry sits at the limit itself and not one
  // below it.
  const FileArg& last = *RunOptions->FileArgs[static_cast<std::size_t>(kFiles)];
  EXPECT_EQ(last.FileName, "last.86g");
  ASSERT_EQ(last.NameCount, 1023);
  EXPECT_EQ(last.Names[1023], "N1023");
  EXPECT_EQ(rig.transcript().find("Error"), std::string::npos);
}

TEST(CommandLineLimitsTest, IncludeFilesNestAsDeepAsTheBuildReads) {
  testing_support::ProgramRig rig;
  // With kDepth 9, inc1.txt to inc8.txt include the next file and inc9.txt holds the name: nine
  // files open inside one another, the deepest chain still read.
  for (int level = 1; level < kDepth; ++level) {
    rig.dir().Write("inc" + std::to_string(level) + ".txt",
                    "@inc" + std::to_string(level + 1) + ".txt\r\n");
  }
  rig.dir().Write("inc" + std::to_string(kDepth) + ".txt", "deep.86g\r\n");
  EXPECT_EQ(testing_support::RunParseOnly(rig, "r @inc1.txt"), 50);
  ASSERT_EQ(RunOptions->FileCount, 1);
  // Each echoed argument starts with the level of its include file, so this line shows that the
  // innermost file was read.
  EXPECT_NE(rig.transcript().find(std::to_string(kDepth) + ": deep.86g\n"), std::string::npos);
  EXPECT_EQ(rig.transcript().find("Error"), std::string::npos);
}

TEST(CommandLineLimitsTest, OneFileNamedTwiceByOtherCommandsIsNoRefusal) {
  // x and d read their files; sending a file twice is the user's wish.
  for (const char* tail : {"x a.86g a.86g", "d a.86g a.86g", "r a.86g b.86g =A"}) {
    // RunOptions is global, so each command line is parsed with a rig of its own.
    testing_support::ProgramRig rig;
    EXPECT_EQ(testing_support::RunParseOnly(rig, tail), 50) << tail;
    EXPECT_EQ(rig.transcript().find("Error"), std::string::npos) << tail;
  }
}

}  // namespace
