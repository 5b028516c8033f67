// The sort switches -s, -sd and -c: the rows of d's tables (calculator and
// saved files) and the variables r and rc receive for =ALL or type groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

// Names that sort differently with and without case: b A c B a.
std::vector<vcalc::Variable> Mixed() {
  return {{"b", vcalc::kTypeReal, Real(0xFC00, {0x10})},
          {"A", vcalc::kTypeString, Counted("x")},
          {"c", vcalc::kTypeReal, Real(0xFC00, {0x20})},
          {"B", vcalc::kTypeProgram, Counted("yy")},
          {"a", vcalc::kTypeReal, Real(0xFC00, {0x30})}};
}

// The table rows of the entries in the given order, each with its own number.
std::string Rows(const std::vector<vcalc::Variable>& vars, const std::vector<int>& order) {
  static const char* const kTypeNames[] = {"Real", "", "",      "", "", "", "", "", "",    "",
                                           "",     "", "Strng", "", "", "", "", "", "Prgm"};
  std::string rows;
  for (int i : order) {
    const vcalc::Variable& v = vars[static_cast<std::size_t>(i)];
    rows += EntryLine(i, v.name, static_cast<int>(v.data.size()), kTypeNames[v.type]);
  }
  return rows;
}

const struct {
  const char* switches;
  std::vector<int> order;
} kOrders[] = {
    {"", {0, 1, 2, 3, 4}},
    // Names alike but for case keep their directory order.
    {"-s", {1, 4, 0, 3, 2}},
    {"-sd", {2, 0, 3, 1, 4}},
    {"-s -c", {1, 3, 4, 0, 2}},
    {"-c -sd", {2, 0, 4, 3, 1}},
    {"-c", {0, 1, 2, 3, 4}},
};

TEST(SortedDirectory, CalculatorTableRowsFollowTheSortSwitches) {
  for (const auto& c : kOrders) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Mixed()) r.memory().Store(v);
    r.memory().SetFreeBytes(5000);
    EXPECT_EQ(r.Run(std::string("d ") + c.switches), 0) << c.switches;
    EXPECT_EQ(r.Console(), "Getting Directory\n\n" + OpenedOn("LPT1") +
                               "Entries in directory = 5\n" + kTableHead + Rows(Mixed(), c.order) +
                               kRule + "\nCalc Mem free = 5000\n")
        << c.switches;
  }
}

TEST(SortedDirectory, FileTableRowsFollowTheSortSwitches) {
  for (const auto& c : kOrders) {
    CalcRig r(0);
    r.SetIni("LPT1");
    r.rig().dir().Write("mixed.86g", SavedFile(Mixed(), true, "mixed"));
    EXPECT_EQ(r.Run(std::string("d mixed.86g ") + c.switches), 0) << c.switches;
    EXPECT_EQ(r.Console(), "Getting Directory\n\nComment = mixed\nEntries in directory = 5\n" +
                               kTableHead + Rows(Mixed(), c.order) + kRule)
        << c.switches;
  }
}

std::vector<vcalc::Variable> Pick(const std::vector<int>& order) {
  std::vector<vcalc::Variable> picked;
  for (int i : order) picked.push_back(Mixed()[static_cast<std::size_t>(i)]);
  return picked;
}

TEST(SortedReceive, WholeDirectoryAndTypeGroupsAreSortedNamesKeepTheirOrder) {
  static const struct {
    const char* tail;
    std::vector<int> received;
  } kCases[] = {
      {"r out.86g -s", {1, 4, 0, 3, 2}},     {"rc out.86g =ALL -sd -c", {2, 0, 4, 3, 1}},
      {"r out.86g =ALLREAL -sd", {2, 0, 4}}, {"r out.86g =c =A =b -s", {2, 1, 0}},
      {"r out.86g =4 =0 -sd", {4, 0}},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : Mixed()) r.memory().Store(v);
    EXPECT_EQ(r.Run(c.tail), 0) << c.tail;
    const bool standard = std::string(c.tail).starts_with("rc");
    EXPECT_EQ(r.rig().dir().Read("out.86g"), SavedFile(Pick(c.received), standard)) << c.tail;
  }
}

}  // namespace
}  // namespace scenario
