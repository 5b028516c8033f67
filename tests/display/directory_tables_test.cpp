/*
 * Checks the directory tables and the data timeout message on an emulated PC. A test fills CalcDir
 * or FileDir and the index of its last entry, calls the display function, then compares the
 * transcript, which keeps lines that have scrolled away, or the screen rows. Keys must be queued
 * before a table of 19 or more entries is shown, because its page prompt reads one. The timeout
 * tests catch the program's exit as an exception, so they can look at the machine afterwards.
 */
#include "display/directory_tables.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "display/number_field.h"
#include "display/progress_screen.h"
#include "display_rig.h"
#include "platform/console.h"
#include "port/link_port.h"

namespace display_test {
namespace {

const std::string kRule = "------+-----------------+------------+----------------+";
const std::string kHeader = "Entry |       Name      |    Size    |     Type       |";
// Laid over kRule: the words and their blank take 27 columns, ten dashes follow, and the '+' falls
// on column 37 as it does there.
const std::string kPrompt = "Press any key to continue. ----------+----------------+";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DirectoryTablesTest : public DisplayTest {
 protected:
  // n calculator entries named V0, V1, ... of sizes 10, 11, ... all reals.
  void FillCalcDir(int n) {
    for (int i = 0; i < n; ++i) {
      TheCalculator->CalcDir[static_cast<std::size_t>(i)] =
          Entry("V" + std::to_string(i), static_cast<std::uint16_t>(10 + i), 0x00);
    }
    // CalcDirLast is the index of the last entry, not a count: n = 0 stores -1, the empty
    // directory.
    TheCalculator->CalcDirLast = static_cast<std::int16_t>(n - 1);
  }
};

TEST_F(DirectoryTablesTest, EntryLine_ColumnsLineUpUnderTheHeader) {
  TheCalculator->CalcDir[0] = Entry("PROG1", 10, 0x12);
  TheCalculator->CalcDir[1] = Entry("LONGNAME", 65535, 0x17);
  TheCalculator->CalcDirLast = 1;
  ShowCalcDirectory();

  const std::vector<std::string> lines = Lines(Transcript());
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], "    0 |           PROG1 |        10b |           Prgm |");
  EXPECT_EQ(lines[5], "    1 |        LONGNAME |     65535b |    Wind : Func |");
  for (int column : {6, 24, 37, 54}) {
    EXPECT_EQ(kHeader[static_cast<std::size_t>(column)], '|') << "column " << column;
    EXPECT_EQ(lines[4][static_cast<std::size_t>(column)], '|') << "column " << column;
  }
  EXPECT_EQ(Row(4), lines[4] + std::string(25, ' '));
}

TEST_F(DirectoryTablesTest, ShowCalcDirectory_PagesOf19EntriesWithFreeMemoryLast) {
  // The counts sit on both sides of a page end. At 19 and 38 the prompt stands although no entry
  // follows it; 39 starts a third page without another prompt.
  static const struct {
    int entries;
    std::vector<int> prompts_after;  // entry counts after which a prompt stands
  } kCases[] = {
      {0, {}}, {1, {}}, {18, {}}, {19, {19}}, {20, {19}}, {38, {19, 38}}, {39, {19, 38}},
  };
  for (const auto& c : kCases) {
    // One machine for all cases: each case reads what it added to the transcript.
    const std::size_t start = Transcript().size();
    const int reads_before = keys_->reads();
    for (std::size_t k = 0; k < c.prompts_after.size(); ++k) keys_->Push(' ');
    FillCalcDir(c.entries);
    // Too large for 16 bits: a figure cut to a word would print 4587.
    TheCalculator->FreeMemory = 70'123;
    ShowCalcDirectory();

    std::vector<std::string> expected = {"Entries in directory = " + std::to_string(c.entries),
                                         kRule, kHeader, kRule};
    std::size_t next_prompt = 0;
    for (int i = 0; i < c.entries; ++i) {
      // The name is right-aligned in 15 columns: for i = 12 there are 15 - 2 - 1 = 12 blanks,
      // followed by V12.
      expected.push_back(NumberField(i, 5, 0).str() + " | " +
                         std::string(15 - std::to_string(i).size() - 1, ' ') + "V" +
                         std::to_string(i) + " |" + NumberField(10 + i, 10, 0).str() +
                         "b |           Real |");
      if (next_prompt < c.prompts_after.size() && c.prompts_after[next_prompt] == i + 1) {
        expected.push_back(kPrompt);
        ++next_prompt;
      }
    }
    expected.push_back(kRule);
    expected.push_back("");
    expected.push_back("Calc Mem free = 70123");
    EXPECT_EQ(Lines(Transcript().substr(start)), expected) << c.entries << " entries";
    EXPECT_EQ(keys_->reads() - reads_before, static_cast<int>(c.prompts_after.size()))
        << c.entries << " entries";
    EXPECT_EQ(keys_->starved_reads(), 0) << c.entries << " entries";
    // Lines() gives the same result with or without a final newline, so the comparison above
    // cannot notice a missing one.
    EXPECT_EQ(Transcript().back(), '\n');
  }
}

TEST_F(DirectoryTablesTest, ShowCalcDirectory_PromptWaitsForTheKey) {
  // The key arrives at 30 s of virtual time, and 20 entries cause one prompt. A clock at or past
  // 30 s therefore shows that the prompt waited for the key instead of running on.
  keys_->Push('x', 30 * machine::kNsPerSecond);
  FillCalcDir(20);
  ShowCalcDirectory();
  EXPECT_GE(pc_.clock().NowNs(), 30 * machine::kNsPerSecond);
  EXPECT_EQ(keys_->reads(), 1);
  EXPECT_EQ(keys_->pending(), 0u);
}

TEST_F(DirectoryTablesTest, ShowFileDirectory_CommentFirstAndNoFreeMemoryLine) {
  TheCalculator->Comment = "Saved by a test";
  TheCalculator->FileDir[0] = Entry("ABC", 14, 0x0C);
  TheCalculator->FileDir[1] = Entry("M", 0, 0x06);
  TheCalculator->FileDirLast = 1;
  TheCalculator->CalcDirLast = 5;  // not the table shown
  ShowFileDirectory();

  EXPECT_EQ(Transcript(),
            "Comment = Saved by a test\n"
            "Entries in directory = 2\n" +
                kRule + "\n" + kHeader + "\n" + kRule +
                "\n"
                "    0 |             ABC |        14b |          Strng |\n"
                "    1 |               M |         0b |          Matrx |\n" +
                kRule + "\n");
}

TEST_F(DirectoryTablesTest, ShowFileDirectory_EmptyFileHasRuleAfterHeader) {
  TheCalculator->Comment = "";
  ShowFileDirectory();
  EXPECT_EQ(Transcript(), "Comment = \nEntries in directory = 0\n" + kRule + "\n" + kHeader + "\n" +
                              kRule + "\n" + kRule + "\n");
  EXPECT_EQ(keys_->reads(), 0);
}

TEST_F(DirectoryTablesTest, ShowFileDirectory_PagesLikeTheCalculatorTable) {
  keys_->Push(' ');
  for (int i = 0; i < 20; ++i)
    TheCalculator->FileDir[static_cast<std::size_t>(i)] = Entry("F", 1, 0);
  TheCalculator->FileDirLast = 19;
  ShowFileDirectory();
  const std::vector<std::string> lines = Lines(Transcript());
  // Comment and count, then rule, header and rule, 20 entries, one prompt and the closing rule.
  // The prompt follows entry 18, at index 24, and pushes entry 19 down to index 25.
  ASSERT_EQ(lines.size(), 2u + 3u + 20u + 1u + 1u);
  EXPECT_EQ(lines[5 + 19], kPrompt);
  EXPECT_EQ(lines[5 + 20].substr(0, 5), "   19");
  EXPECT_EQ(lines.back(), kRule);
  EXPECT_EQ(keys_->reads(), 1);
}

const char kTimeoutText[] =
    "\n"
    "  Error in linking ( Data Timeout )\n"
    "\n"
    "    Possible causes :\n"
    "\n"
    "     - Your calculator is not plugged in ( firmly )\n"
    "     - Your calculator has AutoPoweredDown\n"
    "     - the link cable is faulty ( or not present )\n";

TEST_F(DirectoryTablesTest, ShowDataTimeout_ExplainsAndEndsRunWithCode20) {
  LinkPortStart();
  ASSERT_NE(TransferBuffer, nullptr);
  SetTextAttr(0x4E);
  // Stays -1 if ShowDataTimeout returns instead of exiting, so the check for 20 fails then too.
  int code = -1;
  try {
    ShowDataTimeout();
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 20);
  EXPECT_EQ(Transcript(), kTimeoutText);
  EXPECT_EQ(TransferBuffer, nullptr);  // the exit cleanup ran
  EXPECT_EQ(TextAttr(), 0x4E);         // colours are not restored
  EXPECT_EQ(Row(1), std::string("  Error in linking ( Data Timeout )") + std::string(45, ' '));
}

TEST_F(DirectoryTablesTest, ShowDataTimeout_DuringSendScrollsInsideProgressWindow) {
  LinkPortStart();
  SendList->Entries[0] = Entry("ABC", 100, 0x0C);
  SendList->SendCount = 1;
  GotoXY(1, 20);
  OpenProgress();
  Stats.varsTotal = 1;
  Stats.bytesTotal = 100;
  ShowSendingLine(0);
  ShowProgress(100, 0);
  ShowProgress(100, 50);
  const std::string title = Row(0);
  const std::string status = Row(23);
  const std::string total = Row(24);

  int code = -1;
  try {
    ShowDataTimeout();
  } catch (const machine::ProgramExit& exit) {
    code = exit.code;
  }
  EXPECT_EQ(code, 20);
  // The unfinished progress line is ended, then the text follows it.
  const std::string& transcript = Transcript();
  // sizeof counts the terminating zero, hence the - 1. Without this check a shorter transcript
  // would make the unsigned subtraction wrap and substr throw.
  ASSERT_GE(transcript.size(), sizeof(kTimeoutText) - 1);
  EXPECT_EQ(transcript.substr(transcript.size() - (sizeof(kTimeoutText) - 1)), kTimeoutText);
  // The line was on row 19, counted from 0, and the text brings eight newlines, which would put
  // the cursor on row 27. The window ends at row 22, so its content scrolls up by 5 and the line
  // ends on row 14.
  EXPECT_EQ(Row(14).substr(0, 24), "Sending variable :      ");
  EXPECT_EQ(Row(15).substr(0, 36), "  Error in linking ( Data Timeout ) ");
  EXPECT_EQ(Row(21).substr(0, 50), "     - the link cable is faulty ( or not present )");
  EXPECT_EQ(Row(22), std::string(80, ' '));
  EXPECT_EQ(Row(0), title);
  EXPECT_EQ(Row(23), status);
  EXPECT_EQ(Row(24), total);
  EXPECT_EQ(pc_.screen().window_top(), 2);
  EXPECT_EQ(pc_.screen().window_bottom(), 23);
}

}  // namespace
}  // namespace display_test
