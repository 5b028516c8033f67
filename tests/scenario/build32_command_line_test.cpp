// kavik-ti32's command line: 256 file arguments, 128 include levels, and
// words split with quotes taken into account.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "front/run_options.h"
#include "machine/clock.h"
#include "scenario/send_receive_rig.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/program_run.h"

static_assert(testing_support::kBuild32, "a suite of kavik_tests32 only");

namespace {

using machine::kNsPerMs;
using testing_support::FileNames;
using testing_support::ParseOnlyTranscript;
using testing_support::ProgramRig;
using testing_support::RunParseOnly;
using testing_support::SelectorNames;

// 3.141 in the calculator's layout: flags, exponent word, BCD digits.
const std::vector<std::uint8_t> kPi = {0x00, 0x00, 0xFC, 0x31, 0x41, 0, 0, 0, 0, 0};

TEST(Build32CommandLine, The256thFileArgumentIsKeptAndThe257thRefused) {
  // From the command line alone, and with an include file supplying the rest.
  static const struct {
    int on_command_line;
    int in_include_file;
  } kCases[] = {{256, 0}, {257, 0}, {300, 0}, {200, 56}, {200, 57}, {255, 2}, {0, 257}};
  for (const auto& c : kCases) {
    const std::string label =
        std::to_string(c.on_command_line) + " + " + std::to_string(c.in_include_file);
    std::string tail = "r";
    int n = 0;
    for (int i = 0; i < c.on_command_line; ++i) tail += " f" + std::to_string(++n);
    std::string include;
    for (int i = 0; i < c.in_include_file; ++i) include += "f" + std::to_string(++n) + "\r\n";
    ProgramRig rig;
    if (c.in_include_file > 0) {
      rig.dir().Write("more.txt", include);
      tail += " @more.txt";
    }
    tail += " =LAST";
    EXPECT_EQ(RunParseOnly(rig, tail), 50) << label;
    ASSERT_EQ(RunOptions->FileCount, 256) << label;
    EXPECT_EQ(RunOptions->FileArgs[256]->FileName, "f256") << label;
    // The include file echoes what it gave up to the refusal, which ends the
    // parse: the selector after it is not taken.
    std::string text;
    if (c.in_include_file > 0) {
      text = "Opening include file : more.txt\n";
      for (int i = c.on_command_line + 1; i <= std::min(n, 257); ++i) {
        text += "1: f" + std::to_string(i) + "\n";
      }
    }
    if (n > 256) {
      text += "Error : more than 256 file names, nothing done\n";
      EXPECT_TRUE(SelectorNames(256).empty()) << label;
    } else {
      EXPECT_EQ(SelectorNames(256), std::vector<std::string>{"LAST"}) << label;
    }
    EXPECT_EQ(rig.transcript(), ParseOnlyTranscript(text)) << label;
  }
}

TEST(Build32CommandLine, FileArgumentsKeepTheirNamesUpTo1023Each) {
  // 256 file arguments with many names each still fit the fixed heap.
  std::string names;
  for (int k = 1; k <= 1023; ++k) names += "=N" + std::to_string(k) + "\r\n";
  std::string main;
  for (int i = 1; i <= 256; ++i)
    main += "f" + std::to_string(i) + "\r\n" + (i <= 4 ? "@n.txt\r\n" : "");
  ProgramRig rig;
  rig.dir().Write("n.txt", names);
  rig.dir().Write("main.txt", main);
  EXPECT_EQ(RunParseOnly(rig, "r @main.txt =LAST"), 50);
  ASSERT_EQ(RunOptions->FileCount, 256);
  for (int i = 1; i <= 4; ++i) {
    const FileArg& arg = *RunOptions->FileArgs[static_cast<std::size_t>(i)];
    ASSERT_EQ(arg.NameCount, 1023) << i;
    EXPECT_EQ(arg.Names[1], "N1") << i;
    EXPECT_EQ(arg.Names[1023], "N1023") << i;
  }
  EXPECT_EQ(SelectorNames(256), std::vector<std::string>{"LAST"});
}

TEST(Build32CommandLine, WordsSplitAtBlanksTabsLineAndFormFeedsWithQuotesTakenOff) {
  static const struct {
    const char* tail;
    std::vector<std::string> files;
  } kCases[] = {
      {"r \"two words.86g\" plain.86g", {"two words.86g", "plain.86g"}},
      {"r 'single quoted.86g' \"it's.86g\"", {"single quoted.86g", "it's.86g"}},
      {"r \"'inner' quotes\" 'say \"hi\"'", {"'inner' quotes", "say \"hi\""}},
      {"r a.86g\tb.86g\nc.86g\fd.86g   e.86g", {"a.86g", "b.86g", "c.86g", "d.86g", "e.86g"}},
      {"r a.86g\vb.86g", {"a.86g\vb.86g"}},  // other control codes stay in the word
      {"r \"no closing quote", {"no closing quote"}},
      {"r ab\"cd ef\"", {"ab\"cd", "ef\""}},  // a quote inside a word is kept
      {"r \"a.86g\"b.86g", {"a.86g", "b.86g"}},
  };
  for (const auto& c : kCases) {
    ProgramRig rig;
    EXPECT_EQ(RunParseOnly(rig, c.tail), 50) << c.tail;
    EXPECT_EQ(rig.transcript(), ParseOnlyTranscript("")) << c.tail;
    EXPECT_EQ(FileNames(), c.files) << c.tail;
  }

  // A quoted selector and a quoted command word.
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "\"r\" out.86g \"=MY PROG\""), 50);
  EXPECT_EQ(FileNames(), std::vector<std::string>{"out.86g"});
  EXPECT_EQ(SelectorNames(1), std::vector<std::string>{"MY PROG"});
}

TEST(Build32CommandLine, QuotedFileNameWithABlankIsTheFileUsed) {
  using scenario::CalcRig;
  const vcalc::Variable a{"A", vcalc::kTypeReal, kPi};

  // Received into the file of that name...
  CalcRig receive(1);
  receive.SetIni("LPT1");
  receive.Store({a});
  EXPECT_EQ(receive.Run("r \"my vars.86g\" =A"), 0) << receive.Console();
  EXPECT_EQ(receive.rig().dir().Read("my vars.86g"), scenario::SavedFile({a}, false));
  EXPECT_FALSE(receive.rig().dir().Exists("\"my"));

  // ...and listed from it.
  CalcRig list(1);
  list.SetIni("LPT1");
  list.rig().dir().Write("my vars.86g", scenario::SavedFile({a}, false, "quoted"));
  EXPECT_EQ(list.Run("d \"my vars.86g\""), 0);
  EXPECT_EQ(list.Console(), "Getting Directory\n\nComment = quoted\nEntries in directory = 1\n" +
                                scenario::kTableHead + scenario::EntryLine(0, "A", 10, "Real") +
                                scenario::kRule);
  EXPECT_TRUE(list.calc().wire_log().bytes().empty()) << "the file was listed, not the calculator";
}

}  // namespace
