/*
 * Checks how a variable name and type become a file name, and which names count as variable names.
 * Both tests run tables of literal cases.
 */
#include "calc/variable_name.h"

#include <gtest/gtest.h>

#include <string>

#include "calc/ti86_link.h"

namespace {

// A dot is spelled out only at the start: "../../x" turns its first dot into _dot and keeps the
// other three, while each slash becomes _slash.
TEST(VariableNameTest, SingleFileNameSpellsWhatAFileNameCannotHold) {
  static const struct {
    const char* name;
    std::uint8_t type;
    const char* file;
  } kCases[] = {
      {"A", 0x00, "A.86n"},
      {"PROG1", 0x12, "PROG1.86p"},
      {"../../x", 0x00, "_dot._slash.._slashx.86n"},
      {"/tmp/x", 0x00, "_slashtmp_slashx.86n"},
      {"a\\b", 0x0C, "a_bslashb.86s"},
      {".hidden", 0x00, "_dothidden.86n"},
      {"a.b", 0x00, "a.b.86n"},
      {"\x1B[2J", 0x00, "_x1B[2J.86n"},
      {"\xC0\x7F", 0x00, "_xC0_x7F.86n"},
      {"", 0x00, "_empty.86n"},
      {"EQ", 42, "EQ.86g"},  // a type without an extension of its own
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SingleFileName(c.name, c.type).str(), c.file) << c.name;
  }
  // Leaves the global empty for whatever test runs next in this process.
  TheCalculator.reset();
}

TEST(VariableNameTest, TheCalculatorTakesOneToEightLettersAndDigitsALetterFirst) {
  for (const char* name : {"A", "x", "PROG1", "ABCDEFGH", "a1b2"}) {
    EXPECT_TRUE(IsVariableName(name)) << name;
  }
  // "ABCDEFGHI" has nine characters, one past the limit that "ABCDEFGH" just meets.
  for (const char* name : {"", "1A", "ABCDEFGHI", "A B", "A.B", "../x", "A\x01", "\xC0"}) {
    EXPECT_FALSE(IsVariableName(name)) << name;
  }
}

}  // namespace
