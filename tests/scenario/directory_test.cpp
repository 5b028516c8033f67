// The directory command against the virtual TI-86 and on saved files, and the
// backup command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

// Runs the d command through a CalcRig and compares console text, exit code and key reads with
// what the helpers here build. The first tests list a virtual calculator whose memory they fill
// beforehand; the SavedFileDirectory fixture lists files written by SavedFile and checks in
// TearDown that its link stayed silent. Both kinds of listing use RealsTable, which holds paging
// to the same text for calculator and file. Keys have to be pushed before Run, since the run takes
// them at its page and next-file waits, and the tests count the reads afterwards.
const std::string kPrompt = "Press any key to continue. ----------+----------------+\n";

// Names differ and the 10-byte value is the same throughout, so the count alone decides where the
// table breaks into pages. A count of 0 gives an empty vector.
std::vector<vcalc::Variable> Reals(int count) {
  std::vector<vcalc::Variable> vars;
  for (int i = 0; i < count; ++i) {
    vars.push_back({"R" + std::to_string(i), vcalc::kTypeReal, Real(0xFC00, {0x10})});
  }
  return vars;
}

// The table of count reals R0..R(count-1), with the page prompt after every
// 19th line.
std::string RealsTable(int count) {
  std::string text = "Entries in directory = " + std::to_string(count) + "\n" + kTableHead;
  for (int i = 0; i < count; ++i) {
    text += EntryLine(i, "R" + std::to_string(i), 10, "Real");
    // The test is on the row just written, so the prompt also follows a row that ends the table:
    // with 19 entries it stands between R18 and the rule, with 18 it is absent.
    if ((i + 1) % 19 == 0) text += kPrompt;
  }
  return text + kRule;
}

TEST(DirectoryCommand, CalculatorTablesPageEveryNineteenLines) {
  // The counts lie on both sides of each page break. prompts is variables / 19 rounded down: 18
  // gives 0, 19 and 20 give 1, 38 and 39 give 2.
  static const struct {
    int variables;
    int prompts;
  } kCases[] = {{0, 0}, {1, 0}, {18, 0}, {19, 1}, {20, 1}, {38, 2}, {39, 2}};
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Reals(c.variables)) r.memory().Store(v);
    // 0x011565 is 71013, which needs more than 16 bits. A figure cut to its low word would come
    // out as 5477.
    r.memory().SetFreeBytes(0x011565);
    for (int k = 0; k < c.prompts; ++k) r.rig().keys().Push(' ');

    EXPECT_EQ(r.Run("d"), 0) << c.variables;
    EXPECT_EQ(r.Console(), "Getting Directory\n\n" + OpenedOn("LPT1") + RealsTable(c.variables) +
                               "\nCalc Mem free = 71013\n")
        << c.variables;
    // One key was pushed for each expected prompt, so a wait too many or too few shows here even
    // when the text is right.
    EXPECT_EQ(r.rig().keys().reads(), c.prompts) << c.variables;
    EXPECT_EQ(r.rig().keys().starved_reads(), 0) << c.variables;
    EXPECT_EQ(r.Ini(), IniWithPort("LPT1")) << c.variables;
  }
}

TEST(DirectoryCommand, CalculatorColumnsShowNamesSizesAndTypeNames) {
  CalcRig r(1);
  r.SetIni("LPT1");
  // The size column counts a variable's whole data, length word included: the 6 characters of
  // "Disp 1" show as 8, and an empty string shows as 2.
  r.Store({{"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41})},
           {"Zc", vcalc::kTypeComplex, std::vector<std::uint8_t>(20, 0)},
           {"PROGRAM1", vcalc::kTypeProgram, Counted("Disp 1")},
           {"Str1", vcalc::kTypeString, Counted("")},
           {"MAT", vcalc::kTypeRealMatrix, std::vector<std::uint8_t>(1002, 0)}});
  // 65536 is the first value that does not fit in 16 bits; its low word alone would print as 0.
  r.memory().SetFreeBytes(65536);
  EXPECT_EQ(r.Run("d"), 0);
  EXPECT_EQ(r.Console(), "Getting Directory\n\n" + OpenedOn("LPT1") + "Entries in directory = 5\n" +
                             kTableHead + EntryLine(0, "A", 10, "Real") +
                             EntryLine(1, "Zc", 20, "Cplx") + EntryLine(2, "PROGRAM1", 8, "Prgm") +
                             EntryLine(3, "Str1", 2, "Strng") + EntryLine(4, "MAT", 1002, "Matrx") +
                             kRule + "\nCalc Mem free = 65536\n");
  // The exact line of the first entry, columns as laid out.
  EXPECT_NE(r.rig().transcript().find("    0 |               A |        10b |           Real |\n"),
            std::string::npos);
}

TEST(DirectoryCommand, ControlCharactersInNamesAreShownAndMoveNothingOnTheScreen) {
  CalcRig r(1);
  r.SetIni("LPT1");
  // shown has each control byte as a backslash, x and two capital hex digits, while printable
  // bytes stay. The escape sequence thus loses its effect but keeps its visible tail "[2J".
  static const struct {
    const char* name;
    const char* shown;
  } kNames[] = {{"A\rB", "A\\x0DB"},
                {"\n\nC", "\\x0A\\x0AC"},
                {"XY\b\b", "XY\\x08\\x08"},
                {"\x1B[2J", "\\x1B[2J"}};
  // Storing one name at a time in table order lets the loop below use the index into kNames as the
  // entry number.
  for (const auto& n : kNames) r.Store({{n.name, vcalc::kTypeReal, Real(0xFC00, {0x31})}});
  EXPECT_EQ(r.Run("d"), 0);
  // The screen is checked besides the console text, because a raw carriage return or backspace
  // could leave the text complete and still overwrite part of a row.
  std::string screen;
  for (int y = 0; y < 25; ++y) screen += r.rig().Row(y) + "\n";
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const std::string line = EntryLine(static_cast<int>(i), kNames[i].shown, 10, "Real");
    EXPECT_NE(r.Console().find(line), std::string::npos) << kNames[i].shown;
    // Each entry on a row of its own, whole.
    const std::string row =
        line.substr(0, line.size() - 1) + std::string(80 - (line.size() - 1), ' ');
    // The newline at the end of line is dropped before the blanks fill the row to 80 columns. A
    // leftover or overwritten character anywhere in the row makes the search fail.
    EXPECT_NE(screen.find(row + "\n"), std::string::npos) << kNames[i].shown << "\n" << screen;
  }
}

TEST(DirectoryCommand, TimeOutInTheListingShowsTheDataTimeoutScreen) {
  CalcRig r(1);
  r.SetIni("LPT1");
  r.Store({{"A", vcalc::kTypeReal, Real(0xFC00, {0x31})}});
  // The ready check and its reply are 8 bytes; stop inside the directory.
  r.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:20"));
  EXPECT_EQ(r.Run("d"), 20);
  // The time-out screen follows the port lines directly: entry A does not appear in a partial
  // table.
  EXPECT_EQ(r.Console(), "Getting Directory\n\n" + OpenedOn("LPT1") + kDataTimeoutText);
}

// The checks in TearDown cover failing runs as well as successful ones, but they look at r_ alone.
// A test that makes its own rig has to repeat the ones it needs.
class SavedFileDirectory : public ::testing::Test {
 protected:
  SavedFileDirectory() : r_(1) {
    // The file stays as it was: these runs open no link and save nothing.
    r_.rig().dir().Write("kavik-ti.ini", kIni);
  }
  void TearDown() override {
    EXPECT_TRUE(r_.calc().wire_log().bytes().empty()) << "no link traffic";
    EXPECT_EQ(r_.Ini(), kIni);
    EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
  }

  // The CRLF line ends, the trailing comment and the uneven blanks around the equals signs are
  // details a rewrite could easily change, so an exact comparison shows whether the file was saved
  // again.
  const std::string kIni = "[Kavik-TI]\r\nPort = LPT1  ; ours\r\nCalculator=TI-86\r\n";
  CalcRig r_;
};

TEST_F(SavedFileDirectory, TwoFilesShowTwoTablesWithOneKeyBetween) {
  r_.rig().dir().Write("a.86g", SavedFile({{"A", vcalc::kTypeReal, Real(0xFC00, {0x10})},
                                           {"PROG1", vcalc::kTypeProgram, Counted("ClLCD")}},
                                          false, "first file"));
  // The maker's layout: standard form, 12-byte headers with padded names.
  r_.rig().dir().Write("b.86s", SavedFile({{"S", vcalc::kTypeString, Counted("hello")}}, true,
                                          "Strings from elsewhere", 12));
  // One key is enough for two files, since the wait comes between tables: the expected text ends
  // with the second rule and no prompt after it.
  r_.rig().keys().Push(' ');
  EXPECT_EQ(r_.Run("d a.86g b.86s"), 0);
  EXPECT_EQ(r_.Console(),
            "Getting Directory\n\n"
            "Comment = first file\n"
            "Entries in directory = 2\n" +
                kTableHead + EntryLine(0, "A", 10, "Real") + EntryLine(1, "PROG1", 7, "Prgm") +
                kRule +
                "Press any key for next file.\n"
                "Comment = Strings from elsewhere\n"
                "Entries in directory = 1\n" +
                kTableHead + EntryLine(0, "S", 7, "Strng") + kRule);
  EXPECT_EQ(r_.rig().keys().reads(), 1);
  EXPECT_EQ(r_.rig().keys().starved_reads(), 0);
}

TEST_F(SavedFileDirectory, AnExtendedKeyAnswersOneWaitWhole) {
  // Three files of 20 entries: a page prompt in each, a next-file wait
  // between them.
  const std::string file = SavedFile(Reals(20), false);
  for (const char* name : {"a.86g", "b.86g", "c.86g"}) r_.rig().dir().Write(name, file);
  // Up, space, F1, space, Down: arrows and F-keys come as 0 and a scan code.
  for (std::uint8_t key : {0x00, 0x48, 0x20, 0x00, 0x3B, 0x20, 0x00, 0x50}) {
    r_.rig().keys().Push(key);
  }
  EXPECT_EQ(r_.Run("d a.86g b.86g c.86g"), 0);
  const std::string table = "Comment = " + kDefaultComment + "\n" + RealsTable(20);
  EXPECT_EQ(r_.Console(), "Getting Directory\n\n" + table + "Press any key for next file.\n" +
                              table + "Press any key for next file.\n" + table);
  // Five waits use up eight bytes: 00 48 for the first page, 20 for the next file, 00 3B, 20, and
  // 00 50 for the last page. Were the 0 taken alone, its scan code would answer the following wait
  // and bytes would be left at the end.
  EXPECT_EQ(r_.rig().keys().reads(), 8);
  EXPECT_EQ(r_.rig().keys().pending(), 0u) << "a scan code left for no wait";
  EXPECT_EQ(r_.rig().keys().starved_reads(), 0);
}

// With no entries the head and the rule still appear, next to each other, and no key is asked for.
TEST_F(SavedFileDirectory, FileWithoutEntriesShowsAnEmptyTable) {
  r_.rig().dir().Write("empty.86g", SavedFile({}, true, "nothing here"));
  EXPECT_EQ(r_.Run("d empty.86g"), 0);
  EXPECT_EQ(r_.Console(),
            "Getting Directory\n\n"
            "Comment = nothing here\n"
            "Entries in directory = 0\n" +
                kTableHead + kRule);
}

TEST_F(SavedFileDirectory, LongFilePagesLikeTheCalculatorTable) {
  const std::vector<vcalc::Variable> vars = Reals(20);
  r_.rig().dir().Write("many.86g", SavedFile(vars, false));
  r_.rig().keys().Push(' ');
  EXPECT_EQ(r_.Run("d many.86g"), 0);
  EXPECT_EQ(r_.Console(),
            "Getting Directory\n\nComment = " + kDefaultComment + "\n" + RealsTable(20));
  EXPECT_EQ(r_.rig().keys().reads(), 1);
}

TEST_F(SavedFileDirectory, CorruptFileIsRefusedAfterAKeyWithCode12) {
  const std::string good = SavedFile({{"A", vcalc::kTypeReal, Real(0xFC00, {0x10})},
                                      {"B", vcalc::kTypeReal, Real(0xFC00, {0x20})}},
                                     false);
  // offset and keep are alternatives: a real offset changes one byte and leaves the length, npos
  // cuts the file to keep bytes, where 0 gives an empty file.
  static const struct {
    const char* what;
    std::size_t offset;  // byte to change; npos: cut the file instead
    std::size_t keep;
  } kCases[] = {
      {"data byte changed", 70, 0},
      {"signature changed", 2, 0},
      {"cut in the second entry", std::string::npos, 80},
      {"cut in the header", std::string::npos, 20},
      {"empty file", std::string::npos, 0},
  };
  for (const auto& c : kCases) {
    // Each case has a rig of its own, so no key, file or console text carries over. The fixture
    // wrote kIni to r_ alone, hence the second write here.
    CalcRig r(1);
    r.rig().dir().Write("kavik-ti.ini", kIni);
    std::string bad = good;
    if (c.offset != std::string::npos) {
      // Flipping one bit guarantees a byte that differs from the good one, whatever its value was.
      bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x40);
    } else {
      bad.resize(c.keep);
    }
    r.rig().dir().Write("bad.86g", bad);
    r.rig().dir().Write("good.86g", good);
    r.rig().keys().Push(' ');
    // The intact second file shows that the run ends at the bad one: its table is not in the
    // expected text, and the single key goes to the error.
    EXPECT_EQ(r.Run("d bad.86g good.86g"), 12) << c.what;
    EXPECT_EQ(r.Console(),
              "Getting Directory\n\n"
              "\n"
              "  Error Opening file ( may be incorrect format )\n"
              "\n")
        << c.what;
    EXPECT_EQ(r.rig().keys().reads(), 1) << c.what;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << c.what;
  }
}

TEST_F(SavedFileDirectory, FileGoneWhenItsTurnComesEndsWithCode10) {
  const std::string file = SavedFile({{"A", vcalc::kTypeReal, Real(0xFC00, {0x10})}}, false);
  r_.rig().dir().Write("a.86g", file);
  r_.rig().dir().Write("b.86g", file);
  // b.86g is removed while the first table waits for its key.
  constexpr std::int64_t kKeyAt = 10 * machine::kNsPerSecond;
  // The removal comes one nanosecond before the keys, so b.86g is there when the run starts and
  // gone when the key lets the program go on to it.
  r_.rig().pc().events().Schedule(kKeyAt - 1,
                                  [&] { std::remove(r_.rig().dir().PathOf("b.86g").c_str()); });
  // The first key ends the next-file wait and the second one the wait in the "not found" message;
  // hence the two reads expected below.
  r_.rig().keys().Push(' ', kKeyAt);
  r_.rig().keys().Push(' ', kKeyAt);
  EXPECT_EQ(r_.Run("d a.86g b.86g"), 10);
  const std::string console = r_.Console();
  EXPECT_NE(console.find(kRule + "Press any key for next file.\n"
                                 "  File b.86g not found! ( Press any key to continue )\n"),
            std::string::npos)
      << console;
  const std::string last = "  File b.86g not found! ( Press any key to continue )\n";
  EXPECT_EQ(console.substr(console.size() - last.size()), last) << "nothing after it";
  EXPECT_EQ(r_.rig().keys().reads(), 2);
}

}  // namespace
}  // namespace scenario
