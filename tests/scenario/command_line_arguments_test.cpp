// The command word, switches, file arguments and selectors through the
// program's entry, checked in RunOptions after a parse-only run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/run_options.h"
#include "support/build_variant.h"
#include "support/front_text.h"
#include "support/program_run.h"

namespace {

using testing_support::FileNames;
using testing_support::ParseOnlyTranscript;
using testing_support::ProgramRig;
using testing_support::RunParseOnly;
using testing_support::SelectorNames;

TEST(CommandLineArgumentsTest, FileArgumentsFollowTheCommandsRules) {
  static const struct {
    const char* tail;
    char command;
    bool compatible;
    std::vector<std::string> files;
  } kCases[] = {
      // Missing files are kept for the command to report.
      {"d a.86g missing.86g b.86g", 'D', false, {"a.86g", "missing.86g", "b.86g"}},
      {"x missing.86g a.86g", 'X', false, {"missing.86g", "a.86g"}},
      {"x prog.86p", 'X', false, {"prog.86p"}},
      {"r out.86g nothing", 'R', false, {"out.86g", "nothing"}},
      {"rc out.86g ;note a.86g", 'R', true, {"out.86g", "a.86g"}},
      {"dc", 'D', true, {}},
      {"s shot.bmp a.86g", 'S', false, {}},
      {"b a.86g b.86g c", 'B', false, {"a.86g"}},
      {"B missing", 'B', false, {"missing"}},
      // m keeps every file: name1 may be new, and a missing listed file is
      // reported when m runs rather than left out of a group.
      {"m -g new.86g a.86g missing.86g", 'M', false, {"new.86g", "a.86g", "missing.86g"}},
  };
  for (const auto& c : kCases) {
    ProgramRig rig;
    rig.dir().Write("a.86g", "");
    rig.dir().Write("b.86g", "");
    EXPECT_EQ(RunParseOnly(rig, c.tail), 50) << c.tail;
    EXPECT_EQ(rig.transcript(), ParseOnlyTranscript("")) << c.tail;
    EXPECT_TRUE(RunOptions->HasCommand) << c.tail;
    EXPECT_EQ(RunOptions->Command, c.command) << c.tail;
    EXPECT_EQ(RunOptions->Compatible, c.compatible) << c.tail;
    EXPECT_EQ(FileNames(), c.files) << c.tail;
  }
}

TEST(CommandLineArgumentsTest, SelectorsGoToTheLastFileArgument) {
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "r =EARLY first.86g =A =B second.86g =C"), 50);
  ASSERT_EQ(RunOptions->FileCount, 2);
  EXPECT_EQ(SelectorNames(1), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(SelectorNames(2), std::vector<std::string>{"C"});
}

TEST(CommandLineArgumentsTest, NamesAreCutToEightAndKeepTheirCase) {
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "r out.86g =ABCDEFGHIJ =prog1 = =5 =$A =-1 =AL"), 50);
  EXPECT_EQ(SelectorNames(1),
            (std::vector<std::string>{"ABCDEFGH", "prog1", "", "5", "$A", "-1", "AL"}));
  EXPECT_TRUE(RunOptions->FileArgs[1]->TypeGroups.empty());
}

TEST(CommandLineArgumentsTest, AllSelectorsSetTypeGroups) {
  static const struct {
    const char* selectors;
    const char* groups;
    int names;
  } kCases[] = {
      {"=ALL", "ALL", 0},
      {"=all", "ALL", 0},
      {"=All", "ALL", 0},
      {"=ALLX", "ALL", 0},
      {"=PROG1 =ALL", "ALL", 1},
      {"=ALLPRGM,STR", ",P,S", 0},
      {"=all+real+Cplx", ",R,C", 0},
      {"=ALL,vectors,VC,v", ",V,VC,V", 0},
      {"=ALLPROGRAMS,strngs,reals,complexs,vectr", ",P,S,R,C,V", 0},
      {"=ALLfoo,bar", "ALL", 0},
      {"=ALLPRG,foo", ",P", 0},
      {"=ALLPRG =ALLSTR", ",P,S", 0},
      {"=ALL =ALLPRG", "ALL", 0},
      {"=ALLPRG =ALL", "ALL", 0},
  };
  for (const auto& c : kCases) {
    ProgramRig rig;
    EXPECT_EQ(RunParseOnly(rig, std::string("r out.86g ") + c.selectors), 50) << c.selectors;
    EXPECT_EQ(RunOptions->FileArgs[1]->TypeGroups, c.groups) << c.selectors;
    EXPECT_EQ(RunOptions->FileArgs[1]->NameCount, c.names) << c.selectors;
  }
}

TEST(CommandLineArgumentsTest, AllBeforeAnyFileArgumentIsDropped) {
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "r =ALL =ALLPRG out.86g"), 50);
  EXPECT_TRUE(RunOptions->FileArgs[1]->TypeGroups.empty());
  EXPECT_EQ(RunOptions->FileArgs[1]->NameCount, 0);
}

TEST(CommandLineArgumentsTest, ScreenAndBackupRefuseSelectorsWithAKeyWait) {
  static const struct {
    const char* tail;
    std::string text;
    int key_reads;
  } kCases[] = {
      {"s =PROG1 =B",
       "Screen captures cannot have variable names!\n"
       "Screen captures cannot have variable names!\n",
       2},
      {"s =ALL", "", 0},
      {"b a.86g =X", "Backups cannot have variable names!\n", 1},
      {"b a.86g =ALL", "", 0},
      {"d a.86g =X", "", 0},
  };
  for (const auto& c : kCases) {
    ProgramRig rig;
    rig.dir().Write("a.86g", "");
    rig.keys().Push('k');
    rig.keys().Push('k');
    EXPECT_EQ(RunParseOnly(rig, c.tail), 50) << c.tail;
    EXPECT_EQ(rig.transcript(), ParseOnlyTranscript(c.text)) << c.tail;
    EXPECT_EQ(rig.keys().reads(), c.key_reads) << c.tail;
  }
}

TEST(CommandLineArgumentsTest, SwitchesAreWholeWordsButAutodetectGoesByItsLetter) {
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "r - -Garbage -x1 -gux -ss"), 50);
  EXPECT_EQ(rig.transcript(), ParseOnlyTranscript("Unknown switch -!\n"
                                                  "Unknown switch -Garbage!\n"
                                                  "Unknown switch -x1!\n"
                                                  "Unknown switch -gux!\n"
                                                  "Unknown switch -ss!\n"));
  EXPECT_FALSE(RunOptions->AutoDetect);
  EXPECT_EQ(RunOptions->Manage, ManageMode::kNone);
  EXPECT_EQ(RunOptions->Sort, SortOrder::kNone);

  static const struct {
    const char* tail;
    bool auto_detect;
    ManageMode manage;
    SortOrder sort;
    bool case_sensitive;
  } kCases[] = {
      {"r -a", true, ManageMode::kNone, SortOrder::kNone, false},
      {"r -A", true, ManageMode::kNone, SortOrder::kNone, false},
      {"r -auto", true, ManageMode::kNone, SortOrder::kNone, false},
      {"m -g", false, ManageMode::kGroup, SortOrder::kNone, false},
      {"m -GU", false, ManageMode::kUpdate, SortOrder::kNone, false},
      // The last manage switch given is the one heeded.
      {"m -g -d -u", false, ManageMode::kUngroup, SortOrder::kNone, false},
      {"m -u -gu -d", false, ManageMode::kDelete, SortOrder::kNone, false},
      {"d -s", false, ManageMode::kNone, SortOrder::kAscending, false},
      {"d -SD -c", false, ManageMode::kNone, SortOrder::kDescending, true},
      {"d -sd -s", false, ManageMode::kNone, SortOrder::kAscending, false},
      {"r -C", false, ManageMode::kNone, SortOrder::kNone, true},
  };
  for (const auto& c : kCases) {
    ProgramRig again;
    EXPECT_EQ(RunParseOnly(again, c.tail), 50) << c.tail;
    EXPECT_EQ(again.transcript(), ParseOnlyTranscript("")) << c.tail;
    EXPECT_EQ(RunOptions->AutoDetect, c.auto_detect) << c.tail;
    EXPECT_EQ(RunOptions->Manage, c.manage) << c.tail;
    EXPECT_EQ(RunOptions->Sort, c.sort) << c.tail;
    EXPECT_EQ(RunOptions->SortCaseSensitive, c.case_sensitive) << c.tail;
  }
}

TEST(CommandLineArgumentsTest, FileNameLongerThan80IsRefusedAndTheNextTaken) {
  const std::string name80(80, 'f');
  const std::string name81(81, 'g');
  ProgramRig rig;
  EXPECT_EQ(RunParseOnly(rig, "r " + name81 + " " + name80), 50);
  EXPECT_EQ(rig.transcript(),
            ParseOnlyTranscript("Error : file name longer than 80 characters skipped : " + name81 +
                                "\n"));
  EXPECT_EQ(FileNames(), std::vector<std::string>{name80});

  // For a backup the next name becomes the first file argument.
  ProgramRig backup;
  EXPECT_EQ(RunParseOnly(backup, "b " + name81 + " second"), 50);
  EXPECT_EQ(FileNames(), std::vector<std::string>{"second"});
}

}  // namespace
