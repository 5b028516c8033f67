// The manage command m on saved files: grouping (-g), ungrouping (-u),
// updating (-gu) and deleting (-d), checked with files written and read back
// by the tests' own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "calc/file_fault_machine.h"
#include "scenario/saved_file_forms.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

// An entry as the program writes every entry it groups: h = n + 4, no filler.
std::string WrittenEntry(RawVariable v) {
  // v is a copy, so the caller's variable keeps its filler. Name, type and data stay as they are,
  // which lets a test compare a written entry with a source that was padded with blanks or zeros.
  v.pad = NamePad::kNone;
  return EntryBytes(v);
}

// Gives ten bytes: the four listed ones and six zeros from resize. Two values made here differ in
// the digit alone, so RealData(0x31) and RealData(0x39) have the same size. 0xFC needs the cast
// because braces refuse the narrowing conversion where char is signed.
std::string RealData(char digit) {
  std::string data = {0x00, 0x00, static_cast<char>(0xFC), digit};
  data.resize(10, '\0');
  return data;
}

// The 16-bit count covers the text and not itself: "hello" gets a count of 5 and makes 7 bytes in
// all, the size the directory test below expects for Str1. A text over 65535 bytes would not fit
// the count.
std::string CountedData(std::string_view text) {
  std::string data;
  Put16(&data, text.size());
  return data + std::string(text);
}

// The commands under test work on files in the directory of r_, and no calculator is connected to
// it. A test that makes a CalcRig of its own has to set its configuration and check its open files
// itself, because TearDown looks at r_ alone.
class Manage : public ::testing::Test {
 protected:
  Manage() : r_(0) { r_.SetIni("LPT1"); }
  // Runs after each test, those of ManageChange included, so a command that leaves a file open or
  // changes the configuration fails the test that ran it, even if its other checks pass.
  void TearDown() override {
    EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
    EXPECT_EQ(r_.Ini(), IniWithPort("LPT1"));
  }

  void Write(std::string_view name, const std::string& bytes) { r_.rig().dir().Write(name, bytes); }
  std::string Read(std::string_view name) { return r_.rig().dir().Read(name); }
  // Reads the file from the directory again at each call, so a result taken before a Run does not
  // show what that Run wrote.
  ReadBack ReadBackOf(std::string_view name) { return ReadSavedFile(Read(name)); }
  // Every file in the current directory but the configuration.
  std::set<std::string> Files() {
    // A set makes the comparison independent of the order in which directory_iterator returns the
    // names, which the standard leaves unspecified.
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(r_.rig().dir().path())) {
      const std::string name = item.path().filename().string();
      // The constructor writes the configuration for each test; listing it would add the same name
      // to each expected set.
      if (name != "kavik-ti.ini") names.insert(name);
    }
    return names;
  }

  CalcRig r_;
};

// Five entries from four files, with blanks, zeros and no filler among the sources. No sort switch
// is given, so the expected order is that of the files on the command line and, within two.86g,
// that of its entries.
TEST_F(Manage, GroupOfSingleVariableFilesHoldsEveryEntryInTheProgramsHeaderForm) {
  const RawVariable a{"A", 0x00, RealData(0x31), NamePad::kBlanks};
  // The literal is split after \xE1 because a hex escape takes in all hex digits that follow, and
  // the D of Disp is one. The data is 2 count bytes, 1 byte and 6 characters, the 9 bytes listed
  // for PROG1 below.
  const RawVariable prog{"PROG1", 0x12,
                         CountedData("\xE1"
                                     "Disp 1"),
                         NamePad::kZeros};
  const RawVariable str{"Str1", 0x0C, CountedData("hello"), NamePad::kNone};
  const RawVariable list{"xStat", 0x04, std::string(2, '\0'), NamePad::kZeros};
  const RawVariable zero_name{"Z", 0x01, std::string(20, '\x11'), NamePad::kZeros};
  Write("a.86n", StandardFile({a}));
  Write("prog1.86p", StandardFile({prog}));
  Write("str1.86s", StandardFile({str}));
  Write("two.86g", StandardFile({list, zero_name}));

  EXPECT_EQ(r_.Run("m -g all.86g a.86n prog1.86p str1.86s two.86g"), 0);
  EXPECT_EQ(r_.Console(),
            "Grouping files into all.86g\n"
            "Grouping : A, PROG1, Str1, xStat, Z, 5 variables.\n"
            "Written to all.86g in the standard form ( **TI86** )\n");

  const ReadBack group = ReadBackOf("all.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_TRUE(group.standard);
  EXPECT_EQ(group.comment, kDefaultComment);
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{WrittenEntry(a), WrittenEntry(prog), WrittenEntry(str),
                                      WrittenEntry(list), WrittenEntry(zero_name)}));
  // The sources stay as they were.
  EXPECT_EQ(Read("two.86g"), StandardFile({list, zero_name}));

  // A second rig lists the result with the program's own d command, so the group is checked by the
  // program's reader as well as by the tests'. The sizes are data lengths with the count bytes
  // included and without name or header: A has 10, xStat 2.
  CalcRig d(0);
  d.SetIni("LPT1");
  d.rig().dir().Write("all.86g", Read("all.86g"));
  EXPECT_EQ(d.Run("d all.86g"), 0);
  EXPECT_EQ(d.Console(), "Getting Directory\n\nComment = " + kDefaultComment +
                             "\nEntries in directory = 5\n" + kTableHead +
                             EntryLine(0, "A", 10, "Real") + EntryLine(1, "PROG1", 9, "Prgm") +
                             EntryLine(2, "Str1", 7, "Strng") + EntryLine(3, "xStat", 2, "List") +
                             EntryLine(4, "Z", 20, "Cplx") + kRule);
}

// The names mix upper and lower case and lie unsorted in two files, so the sort has to work on the
// combined list and not file by file.
TEST_F(Manage, GroupTakesTheSelectedEntriesAndSortsThemAcrossFiles) {
  const RawVariable b{"b", 0x00, RealData(0x32)};
  const RawVariable a{"A", 0x00, RealData(0x31)};
  const RawVariable c{"C", 0x0C, CountedData("c")};
  const RawVariable p{"P", 0x12, CountedData("p")};
  Write("one.86g", StandardFile({b, p}));
  Write("two.86g", StandardFile({c, a}));

  EXPECT_EQ(r_.Run("m -s -g sorted.86g one.86g two.86g"), 0);
  // Case is ignored by -s alone: b comes between A and C. By character code it would be last, as b
  // is 0x62 while C is 0x43 and P is 0x50.
  EXPECT_EQ(ReadBackOf("sorted.86g").entries,
            (std::vector<std::string>{WrittenEntry(a), WrittenEntry(b), WrittenEntry(c),
                                      WrittenEntry(p)}));

  // Selectors belong to the file before them; -sd -c puts lower case first.
  EXPECT_EQ(r_.Run("m -g -sd -c picked.86g one.86g =P =b two.86g =ALLSTR"), 0);
  // one.86g gives P and b, and =ALLSTR takes C from two.86g and leaves the real A out. Descending
  // by character code the order is b (0x62), P (0x50), C (0x43); with case ignored, P would be
  // first and b last.
  EXPECT_EQ(ReadBackOf("picked.86g").entries,
            (std::vector<std::string>{WrittenEntry(b), WrittenEntry(p), WrittenEntry(c)}));
}

// The form of the result follows from whether the data fits, not from the form of the sources: one
// source here is extended and the group still comes out standard.
TEST_F(Manage, GroupOfExtendedFilesThatFitsIsWrittenInTheStandardForm) {
  const std::vector<vcalc::Variable> extended = {{"A", 0x00, Bytes(RealData(0x31))},
                                                 {"P", 0x12, Bytes(CountedData("x"))}};
  const RawVariable s1{"S1", 0x0C, CountedData("hi"), NamePad::kBlanks};
  Write("ext.86g", SavedFile(extended, false, "extended"));
  Write("s1.86s", StandardFile({s1}));
  EXPECT_EQ(r_.Run("m -g out.86g s1.86s ext.86g =P =A"), 0);
  const ReadBack group = ReadBackOf("out.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_TRUE(group.standard);
  EXPECT_EQ(group.comment, kDefaultComment);
  // Entries follow the order of the selectors, so P, at index 1 in ext.86g, comes before A at
  // index 0. They are compared with the bytes read from ext.86g, while s1 must have lost its
  // blanks.
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{WrittenEntry(s1), ReadBackOf("ext.86g").entries[1],
                                      ReadBackOf("ext.86g").entries[0]}));
}

// Each program fits a standard file by itself, as the two sources show. Together they hold 66000
// bytes of data, more than a 16-bit length can count (65535), so the command still succeeds but
// changes the form and says why.
TEST_F(Manage, GroupOverTheStandardLimitIsWrittenInTheExtendedForm) {
  const RawVariable big1{"BIG1", 0x12, std::string(33000, 'x'), NamePad::kBlanks};
  const RawVariable big2{"BIG2", 0x12, std::string(33000, 'y'), NamePad::kNone};
  Write("big1.86p", StandardFile({big1}));
  Write("big2.86p", StandardFile({big2}));
  EXPECT_EQ(r_.Run("m -g big.86g big1.86p big2.86p"), 0);
  EXPECT_EQ(r_.Console(),
            "Grouping files into big.86g\n"
            "Grouping : BIG1, BIG2, 2 variables.\n"
            "Written to big.86g in the extended form ( Kavik-86 ): the data does not fit the "
            "standard form\n");
  const ReadBack group = ReadBackOf("big.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_FALSE(group.standard);
  EXPECT_EQ(group.entries, (std::vector<std::string>{WrittenEntry(big1), WrittenEntry(big2)}));
}

// Covers wrong usage and unsuitable input for the four operations. The checks after each run are
// the same for all cases: exit code, whole console text, both existing files byte for byte, and no
// new.86g.
TEST_F(Manage, RefusalsLeaveEveryFileAsItWas) {
  const std::string a = StandardFile({{"A", 0x00, RealData(0x31)}});
  // Despite its name, last_lines is compared with the entire console output, so a case has to
  // spell out its heading line too. The codes are 1 for bad usage or selection, 10 for a file not
  // found and 12 for one that cannot be read as a saved file.
  static const struct {
    const char* tail;
    std::string last_lines;
    int code;
  } kCases[] = {
      {"m a.86g", "Error : no manage switch given ( -g, -u, -gu, -d, -e or -i )\n", 1},
      {"m -g", "Error : no saved file named\n", 1},
      {"m -g new.86g", "Grouping files into new.86g\nError : no files listed to group\n", 1},
      {"m -g a.86g a.86g",
       "Grouping files into a.86g\nError : a.86g exists, not overwritten ( use -gu to update it "
       ")\n",
       1},
      {"m -g new.86g a.86g missing.86g",
       "Grouping files into new.86g\nFile missing.86g not found!\n", 10},
      {"m -g new.86g bad.86g",
       "Grouping files into new.86g\n  Error Opening file ( may be incorrect format )\n", 12},
      {"m -g new.86g a.86g =NOPE",
       "Grouping files into new.86g\nError var name/number not found in a.86g\n"
       "Error : No valid variable names/dir entry numbers entered!\n",
       1},
      {"m -gu a.86g", "Updating a.86g\nError : no files listed to update it with\n", 1},
      {"m -g new.86g =A",
       "Grouping files into new.86g\nNote : the selectors after new.86g are not used\n"
       "Error : no files listed to group\n",
       1},
      {"m -d a.86g", "Deleting from a.86g\nError : name the variables to delete from a.86g\n", 1},
      {"m -d a.86g =B",
       "Deleting from a.86g\nError var name/number not found in a.86g\n"
       "Error : No valid variable names/dir entry numbers entered!\n",
       1},
      {"m -u a.86g =7",
       "Ungrouping a.86g\nError var name/number not found in a.86g\n"
       "Error : No valid variable names/dir entry numbers entered!\n",
       1},
      {"m -d missing.86g =A", "Deleting from missing.86g\nFile missing.86g not found!\n", 10},
      {"m -d bad.86g =A",
       "Deleting from bad.86g\n  Error Opening file ( may be incorrect format )\n", 12},
  };
  for (const auto& c : kCases) {
    // A fresh rig for each case keeps the console text and the files of one case out of the next.
    CalcRig r(0);
    r.SetIni("LPT1");
    r.rig().dir().Write("a.86g", a);
    const std::string bad = "not a saved file at all, not even close to one......";
    r.rig().dir().Write("bad.86g", bad);
    EXPECT_EQ(r.Run(c.tail), c.code) << c.tail;
    EXPECT_EQ(r.Console(), c.last_lines) << c.tail;
    EXPECT_EQ(r.rig().dir().Read("a.86g"), a) << c.tail;
    EXPECT_EQ(r.rig().dir().Read("bad.86g"), bad) << c.tail;
    // The group must not be there even in part. In the case with missing.86g, a.86g is good and is
    // named first, so the refusal comes after a usable source.
    EXPECT_FALSE(r.rig().dir().Exists("new.86g")) << c.tail;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << c.tail;
  }
}

// The backup is tried in the roles a file can have: a source of -g and of -gu, the file -gu
// updates, and the file that -u and -d work on. The refusal is the same text each time, after the
// heading line of the command.
TEST_F(Manage, ABackupFileIsNeitherGroupedNorSplit) {
  const std::string a = StandardFile({{"A", 0x00, RealData(0x31)}});
  const std::string refusal =
      "Error : mine.86b is a backup: it holds the calculator's whole memory and cannot be "
      "grouped or split ( restore it with x )\n";
  static const struct {
    const char* tail;
    const char* first_line;
  } kCases[] = {
      {"m -g new.86g a.86g mine.86b", "Grouping files into new.86g\n"},
      {"m -gu a.86g mine.86b", "Updating a.86g\n"},
      {"m -gu mine.86b a.86g", "Updating mine.86b\n"},
      {"m -u mine.86b", "Ungrouping mine.86b\n"},
      {"m -d mine.86b =1", "Deleting from mine.86b\n"},
  };
  const std::string backup = BackupFile();
  for (const auto& c : kCases) {
    CalcRig r(0);
    r.SetIni("LPT1");
    r.rig().dir().Write("a.86g", a);
    r.rig().dir().Write("mine.86b", backup);
    EXPECT_EQ(r.Run(c.tail), 1) << c.tail;
    EXPECT_EQ(r.Console(), c.first_line + refusal) << c.tail;
    EXPECT_EQ(r.rig().dir().Read("a.86g"), a) << c.tail;
    EXPECT_EQ(r.rig().dir().Read("mine.86b"), backup) << c.tail;
    // The names are collected here because Files() looks at the directory of r_, not at this
    // rig's. Comparing the whole set also catches a leftover temporary file or a partly written
    // new.86g.
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(r.rig().dir().path())) {
      names.insert(item.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.86g", "kavik-ti.ini", "mine.86b"})) << c.tail;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << c.tail;
  }
  // The file is one the program takes for a backup.
  CalcRig d(0);
  d.SetIni("LPT1");
  d.rig().dir().Write("mine.86b", backup);
  EXPECT_EQ(d.Run("d mine.86b"), 0);
  EXPECT_NE(d.Console().find("Backup"), std::string::npos) << d.Console();
}

// The extension of each type code, as the type table gives it; .86g where
// the table has none.
std::string ExtensionFor(int type) {
  // The type code is the index into this string and ? marks a code without a letter: 0x00 gives n,
  // 0x0C (12) gives s and 0x12 (18) gives p. It is kept apart from the program's own table, so a
  // change there must be repeated here on purpose.
  static const std::string kLetters = "ncvvllmmkkewsddddipw?wwwwwww?b";
  // The length is tested first, so a code past the 30 letters, such as 42, falls through to .86g
  // without reading beyond the string.
  if (type < static_cast<int>(kLetters.size()) && kLetters[static_cast<std::size_t>(type)] != '?')
    return std::string(".86") + kLetters[static_cast<std::size_t>(type)];
  return ".86g";
}

// One entry for each code from 0 to 29 and three higher ones make 33 entries. The names T0, T1 and
// so on differ, so no two entries compete for a file name.
TEST_F(Manage, UngroupWritesOneStandardFilePerEntryWithItsTypesExtension) {
  std::vector<int> types;
  for (int t = 0; t <= 29; ++t) types.push_back(t);
  types.push_back(42);
  types.push_back(128);
  types.push_back(200);  // unknown to the table
  std::vector<RawVariable> vars;
  for (int t : types) {
    // Filler and text length vary with the code so that one group covers many layouts. Type 13
    // gets blanks (13 % 3 = 1) and six characters (13 % 7 = 6), 8 bytes with the count; types 0, 7
    // and 14 have an empty text and 2 bytes.
    const NamePad pad =
        t % 3 == 0 ? NamePad::kZeros : (t % 3 == 1 ? NamePad::kBlanks : NamePad::kNone);
    vars.push_back({"T" + std::to_string(t), static_cast<std::uint8_t>(t),
                    CountedData(std::string(static_cast<std::size_t>(t % 7), 'd')), pad});
  }
  const std::string group = StandardFile(vars, "every type");
  Write("every.86g", group);

  EXPECT_EQ(r_.Run("m -u every.86g"), 0);
  std::set<std::string> expected = {"every.86g"};
  for (const RawVariable& v : vars) {
    const std::string file = v.name + ExtensionFor(v.type);
    expected.insert(file);
    // Stops the test here if the file is absent, since the read-back checks below would have
    // nothing to work on.
    ASSERT_TRUE(r_.rig().dir().Exists(file)) << file;
    const ReadBack single = ReadBackOf(file);
    EXPECT_EQ(single.error, "") << file;
    EXPECT_TRUE(single.standard) << file;
    EXPECT_EQ(single.entries, std::vector<std::string>{WrittenEntry(v)}) << file;
    EXPECT_NE(r_.Console().find("  " + v.name + " -> " + file + "\n"), std::string::npos) << file;
  }
  // The exact set shows that nothing else was written and that the group itself is still there.
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(Read("every.86g"), group);
  const std::string console = r_.Console();
  EXPECT_TRUE(console.ends_with("\n33 files written.\n")) << console;
}

TEST_F(Manage, UngroupSpellsUnsafeNamesAndNeverOverwrites) {
  // The names hold path separators, leading dots, control characters and a byte above 0x7F, which
  // cannot go into a file name as they are. KEEP meets a file that exists already, and ok stands
  // last to show that the work goes on after that.
  const std::vector<RawVariable> vars = {
      {"A/B", 0x12, CountedData("1")},      {".hid", 0x0C, CountedData("2")},
      {"\x01x", 0x00, RealData(0x33)},      {"..", 0x00, RealData(0x34)},
      {"a\\b", 0x12, CountedData("3")},     {"KEEP", 0x12, CountedData("new")},
      {"\xC1\x7F", 0x0C, CountedData("4")}, {"ok", 0x0C, CountedData("5")},
  };
  Write("odd.86g", StandardFile(vars));
  Write("KEEP.86p", "mine");

  // One file left out is enough for exit code 1, although the other seven of the eight entries are
  // written.
  EXPECT_EQ(r_.Run("m -u odd.86g"), 1);
  // Console and file name are spelled by different rules. A slash or backslash is shown as it is
  // but becomes _slash or _bslash in the file name; byte 0xC1 goes to the console raw and into the
  // file name as _xC1. For ".." the first dot alone is replaced, giving _dot. and then the
  // extension.
  EXPECT_EQ(r_.Console(),
            "Ungrouping odd.86g\n"
            "  A/B -> A_slashB.86p\n"
            "  .hid -> _dothid.86s\n"
            "  \\x01x -> _x01x.86n\n"  // shown, not obeyed
            "  .. -> _dot..86n\n"
            "  a\\b -> a_bslashb.86p\n"
            "  Error : KEEP.86p exists, not overwritten\n"
            "  \xC1\\x7F -> _xC1_x7F.86s\n"
            "  ok -> ok.86s\n"
            "7 files written.\n"
            "Error : 1 files not written, they exist already\n");
  EXPECT_EQ(Read("KEEP.86p"), "mine");
  EXPECT_EQ(Files(), (std::set<std::string>{"odd.86g", "KEEP.86p", "A_slashB.86p", "_dothid.86s",
                                            "_x01x.86n", "_dot..86n", "a_bslashb.86p",
                                            "_xC1_x7F.86s", "ok.86s"}));
  // Just the file name is respelled: the entry inside still carries the name A/B.
  EXPECT_EQ(ReadBackOf("A_slashB.86p").entries, std::vector<std::string>{WrittenEntry(vars[0])});
  // Files() lists the current directory, so the parent has to be looked at separately to show that
  // nothing was written there.
  EXPECT_FALSE(std::filesystem::exists(r_.rig().dir().path() + "/../.hid.86s"));
}

// The file holds B before A, so the order of the two output lines comes from -s. The program P is
// not a real, and =ALLREAL leaves it out: no P.86p appears.
TEST_F(Manage, UngroupWithSelectorsAndSortWritesOnlyThoseInOrder) {
  const std::vector<RawVariable> vars = {
      {"B", 0x00, RealData(0x31)}, {"A", 0x00, RealData(0x32)}, {"P", 0x12, CountedData("p")}};
  Write("g.86g", StandardFile(vars));
  EXPECT_EQ(r_.Run("m -u -s g.86g =ALLREAL"), 0);
  EXPECT_EQ(r_.Console(), "Ungrouping g.86g\n  A -> A.86n\n  B -> B.86n\n2 files written.\n");
  EXPECT_EQ(Files(), (std::set<std::string>{"g.86g", "A.86n", "B.86n"}));
}

// Gives the tests of -gu, -d and failed writes one common group. The variables are const and built
// anew for each test, so a test can use them both to make its input and to state the result.
class ManageChange : public Manage {
 protected:
  const RawVariable a_{"A", 0x00, RealData(0x31), NamePad::kZeros};
  const RawVariable prog_{"PROG1", 0x12, CountedData("ClLCD"), NamePad::kBlanks};
  const RawVariable s1_{"S1", 0x0C, CountedData("text"), NamePad::kNone};
  const RawVariable m_{"M", 0x06, std::string(22, '\x05'), NamePad::kZeros};
  const RawVariable b_{"B", 0x00, RealData(0x35), NamePad::kBlanks};
  // Has the name and type of a_ but another digit and filler, so a replaced entry can be told from
  // the old one by its bytes.
  const RawVariable new_a_{"A", 0x00, RealData(0x39), NamePad::kNone};
  const RawVariable new_c_{"C", 0x00, RealData(0x38), NamePad::kBlanks};
  // A string named A is another variable than the real A.
  const RawVariable string_a_{"A", 0x0C, CountedData("a"), NamePad::kNone};
  // The entries are numbered from 0 in this order: A, PROG1, S1, M, B. The delete test selects by
  // such a number, so a change of order here changes what it removes. Repeated calls give the same
  // bytes, which lets a test compare a file with a new Group().
  std::string Group() { return StandardFile({a_, prog_, s1_, m_, b_}, "my group"); }
};

// The update file lists C before A, yet A must take its old place at the front and C go to the
// end: position follows the group, not the source. Five entries with one replaced and one added
// make the 6 on the console.
TEST_F(ManageChange, UpdateReplacesTheSameVariableInPlaceAndAddsTheRestAtTheEnd) {
  Write("g.86g", Group());
  Write("u.86g", StandardFile({new_c_, new_a_}));
  EXPECT_EQ(r_.Run("m -gu g.86g u.86g"), 0);
  EXPECT_EQ(r_.Console(),
            "Updating g.86g\n"
            "g.86g : 1 replaced, 1 added, 6 variables in the standard form ( **TI86** )\n");
  const ReadBack group = ReadBackOf("g.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_TRUE(group.standard);
  EXPECT_EQ(group.comment, "my group");
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{WrittenEntry(new_a_), WrittenEntry(prog_), WrittenEntry(s1_),
                                      WrittenEntry(m_), WrittenEntry(b_), WrittenEntry(new_c_)}));
  // No temporary file may stay behind after a successful update either.
  EXPECT_EQ(Files(), (std::set<std::string>{"g.86g", "u.86g"}));
}

// The string A must be added beside the real A and not replace it. The group stays extended
// although its data is small, unlike with -g, which chose the standard form for a similar extended
// source.
TEST_F(ManageChange, UpdateMatchesNameAndTypeAndKeepsTheExtendedForm) {
  std::vector<vcalc::Variable> extended = {{"A", 0x00, Bytes(RealData(0x31))},
                                           {"P", 0x12, Bytes(CountedData("x"))}};
  Write("g.86g", SavedFile(extended, false, "extended"));
  Write("u.86s", StandardFile({string_a_}));
  EXPECT_EQ(r_.Run("m -gu g.86g u.86s"), 0);
  const ReadBack group = ReadBackOf("g.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_FALSE(group.standard);
  EXPECT_EQ(group.comment, "extended");
  EXPECT_EQ(group.names, (std::vector<std::string>{"A", "P", "A"}));
  EXPECT_EQ(group.types, (std::vector<int>{0x00, 0x12, 0x0C}));
  EXPECT_EQ(group.entries.back(), WrittenEntry(string_a_));
}

// A target that does not exist is no error for -gu, while -d ends with code 10 in that case. The
// source order C, A, PROG1 becomes PROG1, C, A under the descending sort.
TEST_F(ManageChange, UpdateOfAMissingFileMakesItAndSortsWhenAsked) {
  Write("u.86g", StandardFile({new_c_, new_a_, prog_}));
  EXPECT_EQ(r_.Run("m -gu -sd fresh.86g u.86g"), 0);
  EXPECT_EQ(
      ReadBackOf("fresh.86g").entries,
      (std::vector<std::string>{WrittenEntry(prog_), WrittenEntry(new_c_), WrittenEntry(new_a_)}));
}

TEST_F(ManageChange, UpdateThatOutgrowsTheStandardFormSaysSo) {
  Write("g.86g", Group());
  // These 64000 bytes fit a standard file alone. The five entries of Group() add 55 bytes of data
  // and their headers, which is expected to be too much. A smaller size here might fit again and
  // no longer test the change of form.
  const RawVariable big{"BIG", 0x12, std::string(64000, 'b'), NamePad::kNone};
  Write("big.86p", StandardFile({big}));
  EXPECT_EQ(r_.Run("m -gu g.86g big.86p"), 0);
  EXPECT_EQ(r_.Console(),
            "Updating g.86g\n"
            "g.86g : 0 replaced, 1 added, 6 variables in the extended form ( Kavik-86 )\n"
            "  the data no longer fits the standard form\n");
  const ReadBack group = ReadBackOf("g.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_FALSE(group.standard);
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{WrittenEntry(a_), WrittenEntry(prog_), WrittenEntry(s1_),
                                      WrittenEntry(m_), WrittenEntry(b_), WrittenEntry(big)}));
}

// PROG1 is selected by name and M by its number, 3. Numbers refer to the file as it was before the
// command: if PROG1 were taken out first and the rest counted again, 3 would mean B.
TEST_F(ManageChange, DeleteRemovesTheSelectedAndKeepsTheOthersInOrder) {
  Write("g.86g", Group());
  // A file that happens to have the first temporary name is left alone.
  Write("g.86g.tmp", "someone's");
  EXPECT_EQ(r_.Run("m -d g.86g =PROG1 =3"), 0);
  EXPECT_EQ(r_.Console(),
            "Deleting from g.86g\n"
            "Removing : PROG1, M, 2 variables.\n"
            "g.86g : 2 removed, 3 variables left\n");
  const ReadBack group = ReadBackOf("g.86g");
  ASSERT_EQ(group.error, "");
  EXPECT_TRUE(group.standard);
  EXPECT_EQ(group.comment, "my group");
  EXPECT_EQ(group.entries,
            (std::vector<std::string>{WrittenEntry(a_), WrittenEntry(s1_), WrittenEntry(b_)}));
  EXPECT_EQ(Files(), (std::set<std::string>{"g.86g", "g.86g.tmp"}));
  EXPECT_EQ(Read("g.86g.tmp"), "someone's");

  // The last entries gone: a saved file without entries, its comment kept.
  EXPECT_EQ(r_.Run("m -d g.86g =A =S1 =B"), 0);
  // Compared byte for byte, so the empty file must also be in the standard form and carry the
  // group's comment.
  EXPECT_EQ(Read("g.86g"), StandardFile({}, "my group"));
}

// Three faults with three commands make nine runs. In each the old group must survive unchanged,
// the target that could not be made must not appear, and the exit code is 12.
TEST_F(ManageChange, WriteThatFailsLeavesTheFileAsItWas) {
  static const char* const kTails[] = {"m -gu g.86g u.86g", "m -d g.86g =A", "m -g new.86g g.86g"};
  static const struct {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer; the entry
    // size has to come in as an argument because the entries belong to the fixture.
    void (*fault)(calc_test::FileFaults*, std::size_t entry_size);
    const char* message;
  } kFaults[] = {
      // The configuration's save and the new file's start go through; the
      // copy of the entries breaks off inside the second one.
      {"write breaks off",
       [](calc_test::FileFaults* f, std::size_t entry_size) {
         // The budget lets one entry of the size of A through and 7 bytes more. Under -d the first
         // entry copied is PROG1, one byte longer than A (four more in the name, three fewer in
         // the data), so the break still falls inside the second entry.
         f->write_budget = IniWithPort("LPT1").size() + 55 + entry_size + 7;
       },
       "cannot write to file"},
      {"close fails",
       [](calc_test::FileFaults* f, std::size_t) { f->fail_close_of_written = true; },
       "cannot write to file"},
      {"create fails", [](calc_test::FileFaults* f, std::size_t) { f->fail_create = true; },
       "cannot create file"},
  };
  for (const auto& fault : kFaults) {
    for (const char* tail : kTails) {
      const std::string what = std::string(fault.what) + ": " + tail;
      CalcRig r(0);
      r.SetIni("LPT1");
      r.rig().dir().Write("g.86g", Group());
      r.rig().dir().Write("u.86g", StandardFile({new_c_, new_a_}));
      // The machine with the faults stands before the rig's own, and RunOn is used because r.Run
      // takes no other machine. The faults have to be set before the run starts.
      calc_test::FileFaultMachine faulty(r.rig().pc());
      fault.fault(&faulty.faults(), WrittenEntry(a_).size());
      EXPECT_EQ(RunOn(faulty, r.rig(), tail), 12) << what;
      const std::string console = r.Console();
      // The message must name the file the user asked for: new.86g for -g and g.86g for the other
      // two, not a temporary name.
      const std::string name = std::string(tail).find("new.86g") != std::string::npos ? "new" : "g";
      const std::string last = "  Error : " + std::string(fault.message) + " " + name + ".86g\n";
      EXPECT_TRUE(console.ends_with(last)) << what << "\n" << console;
      EXPECT_EQ(r.rig().dir().Read("g.86g"), Group()) << what;
      std::set<std::string> left;
      for (const auto& item : std::filesystem::directory_iterator(r.rig().dir().path()))
        left.insert(item.path().filename().string());
      // The set holds the configuration and the two inputs alone, so neither a partial new.86g nor
      // a temporary file may remain after the failure.
      EXPECT_EQ(left, (std::set<std::string>{"kavik-ti.ini", "g.86g", "u.86g"})) << what;
      EXPECT_EQ(r.rig().pc().files().open_count(), 0) << what;
    }
  }
}

}  // namespace
}  // namespace scenario
