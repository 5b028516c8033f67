// Sending the variables of saved files (x) to the virtual TI-86.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/version.h"
#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

constexpr std::int64_t kMs = machine::kNsPerMs;
const std::string kRtsCommand = "06 C9 0C 00";

vcalc::Variable Abc() { return {"ABC", vcalc::kTypeReal, Real(0xFC00, {0x27, 0x18, 0x28})}; }

// The variables the calculator holds, as name, type and data.
std::vector<vcalc::Variable> Held(CalcRig& r) { return r.memory().variables(); }

class Send : public ::testing::Test {
 protected:
  Send() : r_(1) { r_.SetIni("LPT1"); }
  std::string PcHex() { return r_.calc().wire_log().Hex(vcalc::Direction::kFromPc); }
  void WriteFile(const std::string& name, const std::vector<vcalc::Variable>& vars) {
    r_.rig().dir().Write(name, SavedFile(vars, false));
  }
  // Every run saves the configuration unchanged.
  void TearDown() override { EXPECT_EQ(r_.Ini(), IniWithPort("LPT1")); }
  CalcRig r_;
};

TEST_F(Send, GroupFileListWrapsPastColumn72AndEveryVariableArrives) {
  std::vector<vcalc::Variable> vars;
  for (int i = 0; i < 11; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, i < 10 ? "VARNAME%d" : "VARNAM%d", i);
    vars.push_back({name, vcalc::kTypeReal, Real(0xFC00, {static_cast<std::uint8_t>(i)})});
  }
  WriteFile("group.86g", vars);
  EXPECT_EQ(r_.Run("x group.86g"), 0);
  EXPECT_EQ(r_.rig().Row(3),
            "Preparing Send List : VARNAME0, VARNAME1, VARNAME2, VARNAME3, VARNAME4,         ");
  EXPECT_EQ(r_.rig().Row(4),
            "VARNAME5, VARNAME6, VARNAME7, VARNAME8, VARNAME9, VARNAM10, 11 variables.       ");
  EXPECT_EQ(r_.rig().Row(5).substr(0, 55),
            "Sending variable : VARNAME0, Real           Progress : ");
  EXPECT_EQ(r_.rig().Row(5).substr(55, 25),
            "[\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE] Done  0:00  ");
  EXPECT_EQ(Held(r_), vars);
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 11);
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
  EXPECT_EQ(r_.rig().dir().Read("group.86g"), SavedFile(vars, false)) << "the file is only read";
}

TEST_F(Send, RequestToSendForAbcIsByteForByteAsSpecifiedAfterAPause) {
  WriteFile("abc.86n", {Abc()});
  EXPECT_EQ(r_.Run("x abc.86n"), 0);
  const std::string turns = r_.calc().wire_log().Turns();
  // After the directory exchange of the send itself: request to send, the
  // calculator's ACK and CTS, ACK, data, its ACK, end of transmission.
  const std::string send =
      "PC 06 56 00 00 06 C9 0C 00 0A 00 00 03 41 42 43 20 20 20 20 20 73 01\n"
      "TI 86 56 0C 00 86 09 00 00\n"
      "PC 06 56 00 00 06 15 0A 00 00 00 FC 27 18 28 00 00 00 00 63 01\n"
      "TI 86 56 0A 00\n"
      "PC 06 92 00 00\n";
  ASSERT_GE(turns.size(), send.size());
  EXPECT_EQ(turns.substr(turns.size() - send.size()), send) << turns;
  EXPECT_EQ(Held(r_), std::vector<vcalc::Variable>{Abc()});

  // The calculator's replies are taken 100 ms after the request.
  const auto& bytes = r_.calc().wire_log().bytes();
  std::size_t rts_end = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i].value == 0x73 && bytes[i + 1].value == 0x01) rts_end = i + 1;
  }
  ASSERT_GT(rts_end, 0u);
  EXPECT_GE(bytes[rts_end + 1].at_ns - bytes[rts_end].at_ns, 100 * kMs);
}

TEST_F(Send, SelectorGivenTwiceSendsTwiceAndNamesChooseTheOrder) {
  const std::vector<vcalc::Variable> vars = {
      {"A", vcalc::kTypeReal, Real(0xFC00, {0x10})},
      {"PROG1", vcalc::kTypeProgram, Counted("Disp 1")},
      {"S", vcalc::kTypeString, Counted("txt")},
  };
  WriteFile("g.86g", vars);
  EXPECT_EQ(r_.Run("x g.86g =PROG1 =NOPE =PROG1 =0"), 1) << "=NOPE selects nothing";
  EXPECT_EQ(r_.rig().Row(3).substr(0, 48), "Preparing Send List : PROG1, PROG1, A, 3 variabl");
  EXPECT_EQ(r_.rig().Row(4).substr(0, 46), "Error var name/number not found in file g.86g ");
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 3);
  EXPECT_EQ(Held(r_), (std::vector<vcalc::Variable>{vars[1], vars[0]}));
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 3);
}

TEST_F(Send, TypeGroupSendsOnlyItsTypes) {
  const std::vector<vcalc::Variable> vars = {
      {"A", vcalc::kTypeReal, Real(0xFC00, {0x10})},
      {"PROG1", vcalc::kTypeProgram, Counted("Disp 1")},
      {"S", vcalc::kTypeString, Counted("txt")},
      {"PROG2", vcalc::kTypeProgram, Counted("Disp 2")},
  };
  WriteFile("g.86g", vars);
  EXPECT_EQ(r_.Run("x g.86g =ALLPRGM"), 0);
  EXPECT_EQ(Held(r_), (std::vector<vcalc::Variable>{vars[1], vars[3]}));
}

TEST_F(Send, NothingSelectedEndsWithCode1AfterAKey) {
  WriteFile("g.86g", {Abc()});
  r_.rig().keys().Push(' ');
  EXPECT_EQ(r_.Run("x g.86g =NOPE =-1 =1"), 1);
  EXPECT_EQ(r_.Console(), OpenedOn("LPT1") +
                              "\nSending Variable(s)...\n\n"
                              "Preparing Send List : 0 variables.\n"
                              "Error : No valid variable names/dir entry numbers entered!\n");
  EXPECT_EQ(r_.rig().keys().reads(), 1);
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 0);
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

TEST_F(Send, FileGoneWhenItsTurnComesEndsWithCode10) {
  WriteFile("a.86g", {Abc()});
  WriteFile("b.86g", {Abc()});
  // Removed while a.86g is being sent (the opening alone takes 1.5 s).
  r_.rig().pc().events().Schedule(1600 * kMs,
                                  [&] { std::remove(r_.rig().dir().PathOf("b.86g").c_str()); });
  EXPECT_EQ(r_.Run("x a.86g b.86g"), 10);
  const std::string console = r_.Console();
  const std::string last = "File b.86g not found!\n";
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 1);
}

TEST_F(Send, CorruptFileIsRefusedAfterAKeyWithCode12) {
  std::string bad = SavedFile({Abc()}, false);
  bad[60] = static_cast<char>(bad[60] + 1);  // inside the data area
  r_.rig().dir().Write("bad.86g", bad);
  r_.rig().keys().Push(' ');
  EXPECT_EQ(r_.Run("x bad.86g"), 12);
  EXPECT_EQ(r_.Console(), OpenedOn("LPT1") +
                              "\nSending Variable(s)...\n\n"
                              "\n  Error Opening file ( may be incorrect format )\n\n");
  EXPECT_EQ(r_.rig().keys().reads(), 1);
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 0);
}

TEST_F(Send, VariableOfSizeZeroSendsAnEmptyDataPacket) {
  const vcalc::Variable empty{"E", vcalc::kTypeString, {}};
  WriteFile("e.86s", {empty});
  EXPECT_EQ(r_.Run("x e.86s"), 0);
  EXPECT_NE(PcHex().find("06 C9 0C 00 00 00 0C 01 45 20 20 20 20 20 20 20 32 01 "
                         "06 56 00 00 06 15 00 00 00 00 06 92 00 00"),
            std::string::npos)
      << PcHex();
  EXPECT_EQ(Held(r_), std::vector<vcalc::Variable>{empty});
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 1);
}

TEST_F(Send, TimeOutOnTheSecondVariableShowsTheScreenInsideTheWindowAndSendsNoMore) {
  const std::vector<vcalc::Variable> vars = {
      {"A", vcalc::kTypeReal, Real(0xFC00, {0x10})},
      Sized("S", vcalc::kTypeString, 400),
      {"C", vcalc::kTypeReal, Real(0xFC00, {0x30})},
  };
  WriteFile("g.86g", vars);
  {
    // Where the data of S starts, from a clean run.
    CalcRig clean(1);
    clean.SetIni("LPT1");
    clean.rig().dir().Write("g.86g", SavedFile(vars, false));
    ASSERT_EQ(clean.Run("x g.86g"), 0);
    const std::string hex = clean.calc().wire_log().Hex();
    const std::size_t at = hex.find("06 15 90 01");
    ASSERT_NE(at, std::string::npos);
    r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(at / 3 + 100)));
  }
  EXPECT_EQ(r_.Run("x g.86g"), 20);
  EXPECT_EQ(Held(r_), std::vector<vcalc::Variable>{vars[0]});
  EXPECT_EQ(Occurrences(PcHex(), kRtsCommand), 2) << "C was not offered";
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 1);
  const std::string console = r_.Console();
  EXPECT_EQ(console.substr(console.size() - kDataTimeoutText.size()), kDataTimeoutText);

  // The progress screen stays: title and status rows around the window.
  EXPECT_EQ(r_.rig().Row(0).substr(0, 18), std::string(" Kavik-TI ") + kVersionText);
  EXPECT_EQ(r_.rig().pc().screen().CellAt(0, 0).attr, 0x40);
  EXPECT_EQ(r_.rig().Row(23).substr(0, 17), "Var      1/3     ");
  EXPECT_EQ(r_.rig().Row(24).substr(0, 6), "Total ");
  EXPECT_EQ(r_.rig().Row(5).substr(0, 29), "Sending variable :        S, ");
  // Its empty first line ends the variable's line.
  EXPECT_EQ(r_.rig().Row(6), std::string("  Error in linking ( Data Timeout )").append(45, ' '));
  EXPECT_EQ(r_.rig().Row(7), std::string(80, ' '));
  EXPECT_EQ(r_.rig().Row(12).substr(0, 50), "     - the link cable is faulty ( or not present )");
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

TEST_F(Send, FailedDirectoryBeforeTheSendIsReportedWithCode20) {
  WriteFile("g.86g", {Abc()});
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:20"));
  EXPECT_EQ(r_.Run("x g.86g"), 20);
  EXPECT_EQ(r_.Console(), OpenedOn("LPT1") + "\nSending Variable(s)...\n\n" + kDataTimeoutText);
}

TEST_F(Send, RefusalForLackOfMemoryIsReportedAndTheRestIsSent) {
  const vcalc::Variable big = Sized("BIG", vcalc::kTypeString, 5000);
  const vcalc::Variable small{"A", vcalc::kTypeReal, Real(0xFC00, {0x10})};
  WriteFile("g.86g", {big, small});
  r_.memory().SetFreeBytes(1000);
  EXPECT_EQ(r_.Run("x g.86g"), 30);
  EXPECT_EQ(r_.rig().Row(4),
            std::string("Sending variable :      BIG, Strng          Progress : [          ]")
                .append(13, ' '));
  EXPECT_EQ(r_.rig().Row(5),
            std::string("  Error : BIG not sent, calculator out of memory").append(32, ' '));
  EXPECT_EQ(r_.rig().Row(6).substr(0, 34), "Sending variable :        A, Real ");
  EXPECT_EQ(r_.rig().Row(6).substr(66, 7), "] Done ");
  EXPECT_EQ(
      r_.rig().Row(7),
      std::string("Error : 1 variable(s) not sent, refused by the calculator").append(23, ' '));
  EXPECT_EQ(Held(r_), std::vector<vcalc::Variable>{small});
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 1) << "never Done for BIG";
  // The refusal was read to its end and acknowledged.
  EXPECT_NE(r_.calc().wire_log().Turns().find("TI 86 56 0C 00 86 36 01 00 03 03 00\n"
                                              "PC 06 56 00 00"),
            std::string::npos);
}

TEST_F(Send, EntryThatCannotBeReadNamesTheFileWithCode12AndCountsNothing) {
  const std::vector<vcalc::Variable> vars = {Abc(), {"B", vcalc::kTypeReal, Real(0xFC00, {2})}};
  WriteFile("g.86g", vars);
  std::int64_t first_rts_ns = 0;
  {
    CalcRig clean(1);
    clean.SetIni("LPT1");
    clean.rig().dir().Write("g.86g", SavedFile(vars, false));
    ASSERT_EQ(clean.Run("x g.86g"), 0);
    for (const vcalc::WireByte& b : clean.calc().wire_log().bytes()) {
      if (b.value == 0xC9) {
        first_rts_ns = b.at_ns;
        break;
      }
    }
    ASSERT_GT(first_rts_ns, 0);
  }
  // The file is cut while ABC, already read, is on its way.
  r_.rig().pc().events().Schedule(
      first_rts_ns, [&] { r_.rig().dir().Write("g.86g", SavedFile(vars, false).substr(0, 70)); });
  EXPECT_EQ(r_.Run("x g.86g"), 12);
  const std::string console = r_.Console();
  const std::string last = "  Error : cannot read from file g.86g\n";
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  EXPECT_EQ(Held(r_), std::vector<vcalc::Variable>{Abc()});
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 1);
  EXPECT_EQ(r_.rig().pc().files().open_count(), 0);
}

}  // namespace
}  // namespace scenario
