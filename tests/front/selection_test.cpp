#include "front/selection.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct Var {
  const char* name;
  std::uint8_t type;
};

// A directory as the calculator lists it: index = entry number.
std::vector<DirEntry> Directory(std::initializer_list<Var> vars) {
  std::vector<DirEntry> dir;
  for (const Var& v : vars) {
    DirEntry e;
    e.Name = v.name;
    e.NameLength = static_cast<std::uint8_t>(e.Name.size());
    e.TypeId = v.type;
    e.Size = 10;
    dir.push_back(e);
  }
  return dir;
}

FileArg Arg(std::initializer_list<const char*> names, const char* groups = "") {
  FileArg arg;
  arg.FileName = "x.86g";
  arg.TypeGroups = groups;
  for (const char* n : names) arg.Names[static_cast<std::size_t>(++arg.NameCount)] = n;
  return arg;
}

const std::vector<DirEntry> kDir = Directory({
    {"A", 0x00},         // 0 real
    {"Z1", 0x01},        // 1 complex
    {"PROG1", 0x12},     // 2 program
    {"Str1", 0x0C},      // 3 string
    {"V", 0x02},         // 4 real vector
    {"VC1", 0x03},       // 5 complex vector
    {"L1", 0x04},        // 6 list
    {"PROG1", 0x12},     // 7 the same name again
    {"B", 0x00},         // 8 real
    {"ABCDEFGH", 0x0C},  // 9 string
    {"M", 0x06},         // 10 matrix
});

TEST(ResolveSelection, NamesNumbersAndMissesInTheOrderGiven) {
  const int N = kNothingSelected;
  static const struct {
    std::vector<const char*> names;
    std::vector<int> expected;
  } kCases[] = {
      {{"A"}, {0}},
      {{"B", "A"}, {8, 0}},
      {{"PROG1"}, {7}},  // the last of equal names
      {{"prog1"}, {N}},  // case matters
      {{"AL"}, {N}},
      {{"5"}, {5}},
      {{"+5"}, {5}},
      {{"$A"}, {10}},
      {{"$a"}, {10}},
      {{"0"}, {0}},
      {{"-1"}, {N}},
      {{"-3"}, {N}},
      {{"11"}, {N}},  // one past the last entry
      {{"99999999999"}, {N}},
      {{"$"}, {N}},  // no digits: a name
      {{"-"}, {N}},
      {{""}, {N}},
      {{"A", "A"}, {0, 0}},  // given twice, selected twice
      {{"A", "NOPE", "3"}, {0, N, 3}},
      {{"ABCDEFGH"}, {9}},
  };
  for (const auto& c : kCases) {
    FileArg arg;
    for (const char* n : c.names) arg.Names[static_cast<std::size_t>(++arg.NameCount)] = n;
    std::string input;
    for (const char* n : c.names) input += std::string("=") + n + " ";
    EXPECT_EQ(ResolveSelection(arg, kDir), c.expected) << input;
  }
}

TEST(ResolveSelection, NoNamesOrAllSelectsEveryEntryInDirectoryOrder) {
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(ResolveSelection(Arg({}), kDir), all);
  // ALL overrides names given with it.
  EXPECT_EQ(ResolveSelection(Arg({"A", "NOPE"}, "ALL"), kDir), all);
  EXPECT_TRUE(ResolveSelection(Arg({}), {}).empty());
  EXPECT_TRUE(ResolveSelection(Arg({"0"}), {}) == std::vector<int>{kNothingSelected});
}

TEST(ResolveSelection, TypeGroupsSelectOnlyTheirTypesInDirectoryOrder) {
  static const struct {
    const char* groups;
    std::vector<int> expected;
  } kCases[] = {
      {",P", {2, 7}},
      {",S", {3, 9}},
      {",R", {0, 8}},
      {",C", {1}},
      {",V", {4}},
      {",VC", {5}},
      {",S,P", {2, 3, 7, 9}},  // directory order, not group order
      {",R,R", {0, 8}},        // a group given twice selects once
      {",V,VC", {4, 5}},
      {"ALL", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {",Q", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // no known group: everything
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ResolveSelection(Arg({"A"}, c.groups), kDir), c.expected) << c.groups;
  }
}

TEST(ResolveSelection, TypeGroupWithoutMatchingVariablesSelectsNothing) {
  const std::vector<DirEntry> reals = Directory({{"A", 0x00}, {"B", 0x00}});
  EXPECT_TRUE(ResolveSelection(Arg({}, ",P"), reals).empty());
}

TEST(DirectoryUpTo, CoversEntriesZeroToLastClampedToTheTable) {
  std::array<DirEntry, kMaxDirEntries> table{};
  EXPECT_EQ(DirectoryUpTo(table, -1).size(), 0u);
  EXPECT_EQ(DirectoryUpTo(table, 0).size(), 1u);
  EXPECT_EQ(DirectoryUpTo(table, 1023).size(), 1024u);
  EXPECT_EQ(DirectoryUpTo(table, 2000).size(), 1024u);
}

TEST(ParseEntryNumber, AcceptsOnlyWholeIntegers) {
  static const struct {
    const char* text;
    bool is_number;
    std::int32_t value;
  } kCases[] = {
      {"0", true, 0},    {"17", true, 17},  {"+17", true, 17},   {"-1", true, -1},
      {"$1f", true, 31}, {"$1F", true, 31}, {"-$10", true, -16}, {"007", true, 7},
      {"1a", false, 0},  {"$g", false, 0},  {"$", false, 0},     {"+", false, 0},
      {"", false, 0},    {" 1", false, 0},  {"1.0", false, 0},   {"+-1", false, 0},
  };
  for (const auto& c : kCases) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseEntryNumber(c.text, &value), c.is_number) << '"' << c.text << '"';
    if (c.is_number) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
