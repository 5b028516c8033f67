// Commands that used to end as if they had succeeded: a misspelt saved file
// for d or x, a receive without a file name, and names that select nothing.
// Each ends with its message and a failing code, and leaves the files as
// they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

const std::string kNotOnCalc = "Error var name/number not found on calc\n";

vcalc::Variable RealA() { return {"A", vcalc::kTypeReal, Real(0xFC00, {0x10})}; }
vcalc::Variable RealB() { return {"B", vcalc::kTypeReal, Real(0xFC00, {0x20})}; }

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class CommandFailures : public ::testing::Test {
 protected:
  CommandFailures() : r_(1) {
    r_.SetIni("LPT1");
    r_.Store({RealA(), RealB()});
    r_.rig().dir().Write("a.86g", SavedFile({RealA()}, false));
  }
  bool LinkUntouched() { return r_.calc().wire_log().bytes().empty(); }
  // The configuration and the saved file as the test wrote them.
  void ExpectFilesKept(const std::string& what) {
    EXPECT_EQ(r_.Ini(), IniWithPort("LPT1")) << what;
    EXPECT_EQ(r_.rig().dir().Read("a.86g"), SavedFile({RealA()}, false)) << what;
  }
  CalcRig r_;
};

TEST(CommandFailuresMissingFile, FileOfDOrXThatIsNotThereEndsWithCode10BeforeTheLink) {
  static const struct {
    const char* tail;
    const char* console;
  } kCases[] = {
      {"d typo.86g", "Getting Directory\n\nFile typo.86g not found!\n"},
      {"d a.86g typo.86g", "Getting Directory\n\nFile typo.86g not found!\n"},
      {"x prog.86p", "File prog.86p not found!\n"},
      {"x a.86g typo.86g =A", "File typo.86g not found!\n"},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    r.Store({RealA()});
    r.rig().dir().Write("a.86g", SavedFile({RealB()}, false));
    EXPECT_EQ(r.Run(c.tail), 10) << c.tail;
    EXPECT_EQ(r.Console(), c.console) << c.tail;
    EXPECT_TRUE(r.calc().wire_log().bytes().empty()) << "no link opened: " << c.tail;
    EXPECT_EQ(r.rig().keys().reads(), 0) << c.tail;
    EXPECT_EQ(r.memory().variables(), std::vector<vcalc::Variable>{RealA()}) << c.tail;
    EXPECT_EQ(r.rig().dir().Read("a.86g"), SavedFile({RealB()}, false)) << c.tail;
    EXPECT_EQ(FilesIn(r.rig().dir().path()), (std::set<std::string>{"a.86g", "kavik-ti.ini"}))
        << c.tail;
  }
}

TEST(CommandFailuresNoFileName, ReceiveOrSendWithoutAFileNameSaysSoWithCode1BeforeTheLink) {
  static const struct {
    const char* tail;
    const char* example;
  } kCases[] = {{"r", "r all.86g"},
                {"rc", "rc all.86g"},
                {"R =A", "r all.86g"},
                {"x", "x all.86g"},
                {"x =A", "x all.86g"}};
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    r.Store({RealA()});
    EXPECT_EQ(r.Run(c.tail), 1) << c.tail;
    EXPECT_EQ(r.Console(), "Error : a file name is needed, for example: kavik-ti " +
                               std::string(c.example) + "\n")
        << c.tail;
    EXPECT_TRUE(r.calc().wire_log().bytes().empty()) << "no link opened: " << c.tail;
    EXPECT_EQ(FilesIn(r.rig().dir().path()), std::set<std::string>{"kavik-ti.ini"}) << c.tail;
    EXPECT_EQ(r.Ini(), IniWithPort("LPT1")) << c.tail;
  }
}

TEST_F(CommandFailures, ReceiveSelectingNothingMakesNoFileAndKeepsAnOldOne) {
  r_.rig().dir().Write("out.86g", "what was there");
  EXPECT_EQ(r_.Run("r out.86g =NOPE =7 new.86g =NOPE"), 1);
  EXPECT_EQ(r_.Console(), OpenedOn("LPT1") + "\nGetting Variables...\n\n" + kNotOnCalc +
                              kNotOnCalc + "\nGetting Variables...\n\n" + kNotOnCalc);
  EXPECT_EQ(r_.rig().dir().Read("out.86g"), "what was there");
  EXPECT_FALSE(r_.rig().dir().Exists("new.86g"));
  ExpectFilesKept("r");
}

TEST_F(CommandFailures, ReceiveGoesOnPastANameThatSelectsNothingAndEndsWithCode1) {
  EXPECT_EQ(r_.Run("rc none.86g =NOPE some.86g =NOPE =B"), 1);
  EXPECT_FALSE(r_.rig().dir().Exists("none.86g"));
  EXPECT_EQ(r_.rig().dir().Read("some.86g"), SavedFile({RealB()}, true));
  EXPECT_EQ(Occurrences(r_.rig().transcript(), kNotOnCalc), 2);
  EXPECT_EQ(Occurrences(r_.rig().transcript(), "] Done"), 1);
}

TEST_F(CommandFailures, SendReportsEachNameNotInTheFileSendsTheRestAndEndsWithCode1) {
  r_.memory() = vcalc::Memory();
  r_.rig().dir().Write("b.86g", SavedFile({RealB()}, false));
  EXPECT_EQ(r_.Run("x a.86g =NOPE =A =5 b.86g"), 1);
  const std::string console = r_.Console();
  EXPECT_NE(console.find("Preparing Send List : A, 1 variables.\n"
                         "Error var name/number not found in file a.86g\n"
                         "Error var name/number not found in file a.86g\n"
                         "Sending variable : "),
            std::string::npos)
      << console;
  EXPECT_EQ(Occurrences(console, "not found in file"), 2);
  EXPECT_EQ(r_.memory().variables(), (std::vector<vcalc::Variable>{RealA(), RealB()}));
  ExpectFilesKept("x");
}

}  // namespace
}  // namespace scenario
