// Receiving variables into saved files (r and rc) from the virtual TI-86.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/file_fault_machine.h"
#include "platform/version.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

const std::string kNotFound = "Error var name/number not found on calc\n";
// The directory request as the wire log prints it: a four-byte header with length 05 00, the five
// data bytes 00 00 15 01 00 and their sum, 0x15 + 0x01 = 0x16, low byte first. It is searched for
// as text, so its spacing must match the log's.
const std::string kDirectoryRequest = "06 A2 05 00 00 00 15 01 00 16 00";

// The calculator of most cases, in directory order.
std::vector<vcalc::Variable> Calculator() {
  // The order matters: the index in each trailing comment is what number selectors such as =3 and
  // the lists given to Pick refer to, so a variable inserted in the middle shifts the expected
  // results of many cases.
  return {
      {"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41, 0x59, 0x26})},            // 0
      {"Z", vcalc::kTypeComplex, std::vector<std::uint8_t>(20, 0x11)},            // 1
      {"PROG1", vcalc::kTypeProgram, Counted("\xE1\x3A\x44\x69\x73\x70")},        // 2
      {"S1", vcalc::kTypeString, Counted("Hello, TI")},                           // 3
      {"V", vcalc::kTypeRealVector, {1, 2, 0, 0, 0xFC, 0x10, 0, 0, 0, 0, 0, 0}},  // 4
      {"B", vcalc::kTypeReal, Real(0xFC01, {0x25})},                              // 5
      {"VC1", 0x03, {1, 1, 0, 0, 0xFC, 0x20, 0, 0, 0, 0, 0, 0}},                  // 6
      {"yStat", vcalc::kTypeRealList, {0, 0}},                                    // 7 size 2
  };
}

// Copies the variables in the order of the index list, and an index may repeat: {5, 0} gives B
// then A, {0, 0} gives A twice. The indices are not checked against vars, so they must lie inside
// it.
std::vector<vcalc::Variable> Pick(const std::vector<vcalc::Variable>& vars,
                                  const std::vector<int>& indices) {
  std::vector<vcalc::Variable> picked;
  for (int i : indices) picked.push_back(vars[static_cast<std::size_t>(i)]);
  return picked;
}

class Receive : public ::testing::Test {
 protected:
  // The rig's 1 goes with LPT1 in the configuration, as 2 goes with LPT2. googletest builds a new
  // fixture for each test, so variables stored and faults set in one do not reach the next.
  Receive() : r_(1) {
    r_.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) r_.memory().Store(v);
  }
  std::string PcHex() { return r_.calc().wire_log().Hex(vcalc::Direction::kFromPc); }
  // Every run saves the configuration unchanged.
  void TearDown() override { EXPECT_EQ(r_.Ini(), IniWithPort("LPT1")); }
  CalcRig r_;
};

TEST(ReceiveSelection, SelectorsChooseTheVariablesWrittenInTheirOrder) {
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
  static const struct {
    const char* selectors;
    // Indices into Calculator() in the order the entries must have in the file. Plain selectors
    // keep the order typed, while one ALL form picks in directory order: =B =A gives {5, 0},
    // =ALL,STR+REAL gives {0, 3, 5}.
    std::vector<int> received;
    // Selectors that match nothing. Numbers outside the directory, such as =-1 and =8, count just
    // as an unknown name does, and so does =prog1: variable names are matched with their case,
    // although =all is not.
    int misses;
  } kCases[] = {
      {"", all, 0},
      {"=ALL", all, 0},
      {"=all", all, 0},
      {"=PROG1 =ALL", all, 0},
      {"=A", {0}, 0},
      {"=B =A", {5, 0}, 0},
      {"=3", {3}, 0},
      {"=$4", {4}, 0},
      {"=+0 =$07", {0, 7}, 0},
      {"=-1", {}, 1},
      {"=8", {}, 1},  // one past the last entry
      {"=9999", {}, 1},
      {"=A =NOPE", {0}, 1},
      {"=NOPE =A =-1", {0}, 2},
      {"=A =A", {0, 0}, 0},
      {"=prog1", {}, 1},
      {"=ALLPRGM", {2}, 0},
      {"=ALL,STR+REAL", {0, 3, 5}, 0},
      {"=ALLVECT =ALLVC", {4, 6}, 0},
      {"=ALLCPLX", {1}, 0},
      {"=ALLBOGUS", all, 0},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    const std::vector<vcalc::Variable> vars = Calculator();
    for (const vcalc::Variable& v : vars) r.memory().Store(v);
    // Has to be attached before Run, since it records the status rows while variables arrive; when
    // the run is over the progress screen is already blank.
    StatusRowRecorder status(r.rig().pc().screen());

    // A name that selects nothing fails the run; with nothing selected at all
    // no file is made.
    EXPECT_EQ(r.Run(std::string("r out.86g ") + c.selectors), c.misses > 0 ? 1 : 0) << c.selectors;
    if (c.received.empty() && c.misses > 0) {
      EXPECT_FALSE(r.rig().dir().Exists("out.86g")) << c.selectors;
    } else {
      EXPECT_EQ(r.rig().dir().Read("out.86g"), SavedFile(Pick(vars, c.received), false))
          << c.selectors;
    }
    EXPECT_EQ(Occurrences(r.rig().transcript(), kNotFound), c.misses) << c.selectors;
    // The totals count only what exists.
    std::size_t bytes = 0;
    // A variable selected twice counts twice: =A =A expects 10 + 10 bytes, so its last status row
    // reads 20/20.
    for (int i : c.received) bytes += vars[static_cast<std::size_t>(i)].data.size();
    ASSERT_EQ(status.rows.size(), c.received.size()) << c.selectors;
    if (!status.rows.empty()) {
      const std::string total = std::to_string(c.received.size());
      // The row is captured as the last variable's line finishes, before that variable is counted.
      // Eight variables therefore end at 7/8, although the byte figure is already complete.
      EXPECT_EQ(StatusRowRecorder::Vars(status.rows.back()),
                std::to_string(c.received.size() - 1) + "/" + total)
          << c.selectors;
      EXPECT_EQ(StatusRowRecorder::Bytes(status.rows.back()),
                std::to_string(bytes) + "/" + std::to_string(bytes))
          << c.selectors;
    }
    EXPECT_EQ(r.Ini(), IniWithPort("LPT1")) << c.selectors;
  }
}

TEST_F(Receive, NotFoundIsReportedInItsPlaceAmongTheLines) {
  EXPECT_EQ(r_.Run("r out.86g =A =NOPE =S1"), 1);
  EXPECT_EQ(r_.rig().Row(1), std::string("Getting Variables...").append(60, ' '));
  // Builds a full 80-column row. The start has 55 characters and the bar with its text 23, so two
  // blanks follow; a start of more than 57 would make the unsigned subtraction wrap.
  auto done_line = [](std::string start) {
    start += "[" + std::string(10, '\xFE') + "] Done  0:00";
    return start.append(80 - start.size(), ' ');
  };
  EXPECT_EQ(r_.rig().Row(3), done_line("Getting variable :        A, Real           Progress : "));
  EXPECT_EQ(r_.rig().Row(4),
            std::string("Error var name/number not found on calc").append(41, ' '));
  EXPECT_EQ(r_.rig().Row(5), done_line("Getting variable :       S1, Strng          Progress : "));
  // The progress screen is closed: title and status rows blank.
  EXPECT_EQ(r_.rig().Row(0), std::string(80, ' '));
  EXPECT_EQ(r_.rig().Row(23), std::string(80, ' '));
  EXPECT_EQ(r_.rig().Row(24), std::string(80, ' '));
}

TEST_F(Receive, ProgressScreenCountsFinishedVariablesAndBytesAsTheyArrive) {
  StatusRowRecorder status(r_.rig().pc().screen());
  EXPECT_EQ(r_.Run("r out.86g =A =B"), 0);  // two reals of 10 bytes
  // Stops the test on a wrong count, because the checks below index rows[0] and rows[1].
  ASSERT_EQ(status.rows.size(), 2u);
  std::string title = std::string(" Kavik-TI ") + kVersionText;
  title.append(80 - title.size(), ' ');
  for (std::size_t n = 0; n < 2; ++n) {
    for (int x = 0; x < 80; ++x) {
      EXPECT_EQ(status.FixedCell(n, x, 0).character, static_cast<std::uint8_t>(title[x])) << x;
      EXPECT_EQ(status.FixedCell(n, x, 0).attr, 0x40) << x;
      EXPECT_EQ(status.FixedCell(n, x, 23).attr, 0x17) << x;
    }
  }
  // While A's line finishes nothing is counted as done yet; half the bytes
  // have moved, so half the bar is drawn, in red.
  EXPECT_EQ(StatusRowRecorder::Vars(status.rows[0]), "0/2");
  EXPECT_EQ(StatusRowRecorder::Bytes(status.rows[0]), "10/20");
  // The bar has 50 cells from column 7 on. With 10 of 20 bytes moved, 25 of them are drawn, so
  // column 31 holds the last block and column 32 is still blank.
  EXPECT_EQ(status.FixedCell(0, 7 + 24, 24).character, 0xFE);
  EXPECT_EQ(status.FixedCell(0, 7 + 24, 24).attr, 0x1C);
  EXPECT_EQ(status.FixedCell(0, 7 + 25, 24).character, ' ');
  // At B's end: A counted, every byte moved, the whole bar green.
  EXPECT_EQ(StatusRowRecorder::Vars(status.rows[1]), "1/2");
  EXPECT_EQ(StatusRowRecorder::Bytes(status.rows[1]), "20/20");
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(status.FixedCell(1, 7 + i, 24).character, 0xFE) << i;
    EXPECT_EQ(status.FixedCell(1, 7 + i, 24).attr, 0x1A) << i;
  }
}

TEST_F(Receive, TwoFileArgumentsReadTheDirectoryTwiceAndWriteBoth) {
  EXPECT_EQ(r_.Run("r first.86g second.86g"), 0);
  const std::string expected = SavedFile(Calculator(), false);
  EXPECT_EQ(r_.rig().dir().Read("first.86g"), expected);
  EXPECT_EQ(r_.rig().dir().Read("second.86g"), expected);
  EXPECT_EQ(Occurrences(PcHex(), kDirectoryRequest), 2);
}

TEST_F(Receive, SelectorsBelongToTheFileArgumentBeforeThem) {
  EXPECT_EQ(r_.Run("r first.86g =A =B second.86g =S1"), 0);
  const std::vector<vcalc::Variable> vars = Calculator();
  EXPECT_EQ(r_.rig().dir().Read("first.86g"), SavedFile(Pick(vars, {0, 5}), false));
  EXPECT_EQ(r_.rig().dir().Read("second.86g"), SavedFile(Pick(vars, {3}), false));
}

TEST_F(Receive, CompatibleModeWritesTheStandardForm) {
  EXPECT_EQ(r_.Run("rc out.86g =A"), 0);
  const std::string file = r_.rig().dir().Read("out.86g");
  EXPECT_EQ(file, SavedFile(Pick(Calculator(), {0}), true));
  // The layout's own example: one real named A, a 19-byte data area.
  EXPECT_EQ(file.substr(0, 11), std::string("**TI86**\x1A\x0A\x00", 11));
  // The length at offset 53 covers the whole entry: 2 bytes of header length, the 5 header bytes
  // it counts, 2 bytes of repeated size and 10 of data make 19, or 0x13.
  EXPECT_EQ(file.substr(53, 2), std::string("\x13\x00", 2));
  // Header length 5, data size 10, type 0, name length 1, the letter A, then the size again. The
  // explicit count of 9 is needed because a string built from the bare literal would end at its
  // first zero byte.
  EXPECT_EQ(file.substr(55, 9), std::string("\x05\x00\x0A\x00\x00\x01\x41\x0A\x00", 9));
}

// The limit applies to the sum of the data sizes and is inclusive: 32000 + 32000 = 64000 goes
// through, one byte more ends with code 1.
TEST(ReceiveCompatible, SixtyFourThousandBytesIsTheLimit) {
  static const struct {
    std::size_t second_size;
    int code;
  } kCases[] = {{32000, 0}, {32001, 1}};
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    const std::vector<vcalc::Variable> vars = {Sized("BIG1", vcalc::kTypeString, 32000),
                                               Sized("BIG2", vcalc::kTypeString, c.second_size)};
    for (const vcalc::Variable& v : vars) r.memory().Store(v);
    r.rig().dir().Write("out.86g", "precious");

    EXPECT_EQ(r.Run("rc out.86g"), c.code) << c.second_size;
    if (c.code == 0) {
      EXPECT_EQ(r.rig().dir().Read("out.86g"), SavedFile(vars, true));
    } else {
      EXPECT_EQ(r.Console(),
                OpenedOn("LPT1") +
                    "\nGetting Variables...\n\n"
                    "Error : Attempting to receive more than 64k in compatible mode\n");
      EXPECT_EQ(r.rig().dir().Read("out.86g"), "precious") << "refused before the file is made";
      // 06 A2 0C 00 begins a variable request, which carries 12 data bytes. The directory request
      // has length 05, so it is not counted here.
      EXPECT_EQ(Occurrences(r.calc().wire_log().Hex(vcalc::Direction::kFromPc), "06 A2 0C 00"), 0)
          << "no variable requested";
    }
  }
}

TEST(ReceiveCompatible, LimitCountsSelectedVariablesOnlyAndEachTimeSelected) {
  CalcRig r(1);
  r.SetIni("LPT1");
  r.Store({Sized("BIG1", vcalc::kTypeString, 40000), Sized("BIG2", vcalc::kTypeString, 40000),
           Sized("S", vcalc::kTypeString, 24000)});
  // The calculator holds 104000 bytes, but the selection adds up to 40000 + 24000 = 64000, exactly
  // the limit.
  EXPECT_EQ(r.Run("rc a.86g =BIG1 =S"), 0);
  EXPECT_TRUE(r.rig().dir().Exists("a.86g"));

  CalcRig twice(1);
  twice.SetIni("LPT1");
  twice.Store({Sized("BIG1", vcalc::kTypeString, 40000)});
  // The same 40000 bytes selected twice would be written twice, so they count as 80000 and are
  // refused before a file is made.
  EXPECT_EQ(twice.Run("rc a.86g =BIG1 =BIG1"), 1);
  EXPECT_FALSE(twice.rig().dir().Exists("a.86g"));
}

TEST(ReceiveCompatible, EntriesTheSixteenBitLengthCannotHoldAreRefused) {
  // 64000 bytes of data, but 200 entries with 8-character names make a data
  // area of 67200 bytes, past what the standard form's length field holds.
  CalcRig r(1);
  r.SetIni("LPT1");
  r.memory().set_capacity_bytes(200'000);
  for (int i = 0; i < 200; ++i) {
    // STR and five digits take 8 characters plus the terminator. Each entry then has 2 + 2 + 1 + 1
    // + 8 + 2 = 16 bytes around its 320 of data, and 200 * 336 = 67200 is more than 65535.
    char name[9];
    std::snprintf(name, sizeof name, "STR%05d", i);
    r.memory().Store(Sized(name, vcalc::kTypeString, 320));
  }
  EXPECT_EQ(r.Run("rc out.86g"), 1);
  EXPECT_NE(r.Console().find("Error : Attempting to receive more than 64k in compatible mode\n"),
            std::string::npos);
  EXPECT_FALSE(r.rig().dir().Exists("out.86g"));
}

TEST_F(Receive, LinkFailureOnAVariableKeepsTheWholeEntriesBefore) {
  // A arrives whole; the calculator stops inside Z's data. Where that is
  // comes from the wire log of a clean run.
  const std::vector<vcalc::Variable> vars = Calculator();
  {
    // The fault is placed by counting wire bytes, so this run needs the same variables and the
    // same command as the one under test; otherwise the position would fall elsewhere.
    CalcRig clean(1);
    clean.SetIni("LPT1");
    for (const vcalc::Variable& v : vars) clean.memory().Store(v);
    ASSERT_EQ(clean.Run("r out.86g =A =Z =S1"), 0);
    const std::string hex = clean.calc().wire_log().Hex();
    // Z's DATA header, then 5 of its 20 bytes.
    const std::size_t at = hex.find("86 15 14 00");
    ASSERT_NE(at, std::string::npos);
    // Each logged byte takes three characters, two digits and a space, so at / 3 is the number of
    // bytes before the header. Its 4 bytes and 5 of data more put the stop a quarter of the way
    // into Z's data.
    const std::size_t bytes_before = at / 3 + 4 + 5;
    r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(bytes_before)));
  }
  r_.rig().dir().Write("out.86g", "old contents");
  EXPECT_EQ(r_.Run("r out.86g =A =Z =S1"), 20);
  EXPECT_EQ(r_.rig().dir().Read("out.86g"), SavedFile(Pick(vars, {0}), false));
  const std::string console = r_.Console();
  EXPECT_EQ(console.substr(console.size() - kDataTimeoutText.size()), kDataTimeoutText);
  EXPECT_NE(console.find("Getting variable :        Z, Cplx"), std::string::npos);
  EXPECT_EQ(console.find("S1,"), std::string::npos) << "S1 was not asked for";
  // The time-out text scrolls inside the progress window; its rows stay.
  EXPECT_EQ(r_.rig().Row(0).substr(0, 10), " Kavik-TI ");
  EXPECT_EQ(r_.rig().Row(23).substr(0, 3), "Var");
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

TEST_F(Receive, LinkFailureOnTheFirstVariableLeavesAValidEmptyFile) {
  // The calculator stops right after the request for PROG1.
  {
    CalcRig clean(1);
    clean.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) clean.memory().Store(v);
    ASSERT_EQ(clean.Run("r out.86g =PROG1"), 0);
    const std::string hex = clean.calc().wire_log().Hex();
    const std::size_t at = hex.find("06 A2 0C 00");  // the variable request
    ASSERT_NE(at, std::string::npos);
    r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(at / 3 + 8)));
  }
  EXPECT_EQ(r_.Run("r out.86g =PROG1"), 20);
  // The file is already started when the variable is requested, so a link failure leaves it with
  // no entries but a correct header and checksum. After a failed directory request there is no
  // file at all.
  EXPECT_EQ(r_.rig().dir().Read("out.86g"), SavedFile({}, false));
}

TEST_F(Receive, FailedDirectoryIsReportedAsTheDirectoryCommandDoesAndCreatesNoFile) {
  // The ready check takes 8 bytes and the directory request 11, 19 together, so the calculator
  // falls silent just as its answer begins.
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:20"));
  EXPECT_EQ(r_.Run("r out.86g"), 20);
  EXPECT_EQ(r_.Console(), OpenedOn("LPT1") + "\nGetting Variables...\n\n" + kDataTimeoutText);
  EXPECT_FALSE(r_.rig().dir().Exists("out.86g"));
}

TEST(ReceiveDirectory, ReplyFromAnotherMachineIsAnUndefinedLinkErrorInEveryCommand) {
  static const struct {
    const char* command;
    const char* before;  // what the command writes before its directory request
  } kCases[] = {
      {"d", ""},
      {"r out.86g", "\nGetting Variables...\n\n"},
      {"x g.86g", "\nSending Variable(s)...\n\n"},
  };
  for (const auto& c : kCases) {
    // The calculator answers the ready check, then speaks as another machine.
    std::int64_t ready_done_ns = 0;
    {
      // This rig is not given the variables of Calculator(), as the moment wanted lies before the
      // directory is read.
      CalcRig clean(1);
      clean.SetIni("LPT1");
      clean.rig().dir().Write("g.86g", SavedFile(Calculator(), false));
      ASSERT_EQ(clean.Run(c.command), 0) << c.command;
      // Index 7 is the last byte of the ready check, 4 bytes asking and 4 answering. Its time
      // tells when the fault can start without spoiling the check itself.
      ready_done_ns = clean.calc().wire_log().bytes()[7].at_ns;
    }
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) r.memory().Store(v);
    r.rig().dir().Write("g.86g", SavedFile(Calculator(), false));
    // The change is scheduled, not made at once, because the ready check must still succeed. The
    // callback refers to r, which therefore has to outlive the run.
    r.rig().pc().events().Schedule(
        ready_done_ns + 1, [&] { r.calc().set_fault(vcalc::FaultPlan::Parse("machine-id:85")); });
    EXPECT_EQ(r.Run(c.command), 20) << c.command;
    // The d command writes its heading before the port is opened, the other two write theirs
    // afterwards, hence the separate pieces on either side of OpenedOn.
    const std::string opening = std::string(c.command) == "d" ? "Getting Directory\n\n" : "";
    EXPECT_EQ(r.Console(), opening + OpenedOn("LPT1") + c.before +
                               "\n  Error in Linking ( Undefined Error ),1\n")
        << c.command;
    EXPECT_FALSE(r.rig().dir().Exists("out.86g")) << c.command;
    EXPECT_TRUE(r.memory().SameVariables([] {
      vcalc::Memory m;
      for (const vcalc::Variable& v : Calculator()) m.Store(v);
      return m;
    }()))
        << c.command;
  }
}

TEST_F(Receive, FileThatCannotBeFinishedNamesItWithCode12) {
  calc_test::FileFaultMachine faulty(r_.rig().pc());
  faulty.faults().seeks_before_failure = 0;  // the first seek is the finish's
  EXPECT_EQ(RunOn(faulty, r_.rig(), "r out.86g =A"), 12);
  const std::string console = r_.Console();
  const std::string last = "  Error : cannot write to file out.86g\n";
  // The error has to be the last thing written, so the end of the console text is compared and the
  // progress output before it is ignored.
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

TEST_F(Receive, FileThatCannotBeCreatedEndsWithCode12BeforeAnyVariable) {
  // A device is refused before the link opens.
  static const struct {
    const char* name;
    std::string console;
  } kCases[] = {
      {"nodir/out.86g",
       OpenedOn("LPT1") + "\nGetting Variables...\n\n  Error : cannot create file nodir/out.86g\n"},
      {"/dev/full", "  Error : cannot create file /dev/full: it is a character device\n"},
  };
  for (const auto& [name, console] : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) r.memory().Store(v);
    // Both cases end with code 12 but at different points: the missing directory shows up after
    // the calculator's directory has been read, the device before the port is opened, so its
    // console text has no opening lines.
    EXPECT_EQ(r.Run(std::string("r ") + name), 12) << name;
    EXPECT_EQ(r.Console(), console) << name;
    EXPECT_EQ(Occurrences(r.calc().wire_log().Hex(vcalc::Direction::kFromPc), "06 A2 0C 00"), 0)
        << name;
  }
}

TEST_F(Receive, WriteFailureNamesTheFileAndCountsNothingMore) {
  calc_test::FileFaultMachine faulty(r_.rig().pc());
  // The configuration's save, the file's start (57 bytes) and A's entry (18)
  // go through; S1's entry does not.
  faulty.faults().write_budget = IniWithPort("LPT1").size() + 57 + 18 + 4;
  StatusRowRecorder status(r_.rig().pc().screen());
  EXPECT_EQ(RunOn(faulty, r_.rig(), "r out.86g =A =S1 =B"), 12);
  const std::string console = r_.Console();
  const std::string last = "  Error : cannot write to file out.86g\n";
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  ASSERT_EQ(status.rows.size(), 1u) << "only A finished";
  // A and S1 were both requested: S1 had to arrive before its write could fail, but its line never
  // finished, so it has no status row.
  EXPECT_EQ(Occurrences(r_.calc().wire_log().Hex(vcalc::Direction::kFromPc), "06 A2 0C 00"), 2)
      << "B was not asked for";
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

// A disk that fills up in the middle of a receive (a file size limit): the
// run ends with the file error, and what is left is either the earlier file
// as it was or a valid file of the entries that arrived whole, never one with
// an entry cut short, and no temporary file.
TEST(ReceiveDiskFull, FileKeepsTheWholeEntriesOrTheEarlierFileStays) {
  const std::string earlier = SavedFile({{"OLD", vcalc::kTypeReal, Real(0xFC00, {0x42})}}, false);
  // The file's start is 57 bytes, A's entry 18, S1's 22; the checksum 2.
  static const struct {
    const char* label;
    bool has_earlier;
    // The largest size a file may reach. At 82 bytes S1 does not fit, since 75 + 22 = 97, but A
    // and the checksum need just 77. At 62 an empty file of 59 fits. At 76 the checksum after A is
    // one byte short.
    std::uint64_t limit;
    // An earlier file gives way when at least one entry is whole and the new file can be finished.
    // That is why a limit of 62 leaves an empty file where there was none but keeps an earlier
    // one.
    const char* left;  // "A": A alone, "empty": no entries, "earlier", "none"
  } kCases[] = {
      {"new file, full in S1's entry", false, 57 + 18 + 7, "A"},
      {"new file, full in A's entry", false, 57 + 5, "empty"},
      {"new file, no room for the checksum after A", false, 57 + 18 + 1, "none"},
      {"earlier file, full in S1's entry", true, 57 + 18 + 7, "A"},
      {"earlier file, full in A's entry", true, 57 + 5, "earlier"},
      {"earlier file, no room for the checksum after A", true, 57 + 18 + 1, "earlier"},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) r.memory().Store(v);
    if (c.has_earlier) r.rig().dir().Write("out.86g", earlier);
    calc_test::FileFaultMachine faulty(r.rig().pc());
    faulty.faults().size_limit = c.limit;
    EXPECT_EQ(RunOn(faulty, r.rig(), "r out.86g =A =S1 =B"), 12) << c.label;
    const std::string console = r.Console();
    const std::string last = "  Error : cannot write to file out.86g\n";
    EXPECT_EQ(console.substr(console.size() - last.size()), last) << c.label;
    // Looks at what else stands next to out.86g, where a leftover temporary file would show.
    EXPECT_EQ(r.rig().dir().Beside("out.86g"), std::vector<std::string>{}) << c.label;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << c.label;
    const std::string left = c.left;
    if (left == "none") {
      EXPECT_FALSE(r.rig().dir().Exists("out.86g")) << c.label;
      continue;
    }
    const std::string expected = left == "earlier" ? earlier
                                 : left == "A"     ? SavedFile(Pick(Calculator(), {0}), false)
                                                   : SavedFile({}, false);
    EXPECT_EQ(r.rig().dir().Read("out.86g"), expected) << c.label;
  }
}

}  // namespace
}  // namespace scenario
