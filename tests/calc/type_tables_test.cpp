/*
 * Looks up names and extensions by one-byte type code through the fixture's link_. The first test
 * compares chosen codes with a table of expected strings, and the second sweeps the whole byte
 * range to check the fallback text against the code itself.
 */
#include <gtest/gtest.h>

#include "calc/calc_rig.h"

namespace calc_test {
namespace {

using TypeTablesTest = CalcRig;

// A name does not imply an extension of its own: 42 and 128 are named yet get the plain ".86",
// just as the unknown codes do.
TEST_F(TypeTablesTest, EveryListedCodeHasItsNameAndExtension) {
  static const struct {
    int code;
    const char* name;
    const char* extension;
  } kCases[] = {
      {0, "Real", ".86n"},
      {1, "Cplx", ".86c"},
      {2, "Vectr", ".86v"},
      {3, "Vectr Cplx", ".86v"},
      {4, "List", ".86l"},
      {5, "List Cplx", ".86l"},
      {6, "Matrx", ".86m"},
      {7, "Matrx Cplx", ".86m"},
      {8, "Const", ".86k"},
      {9, "Const Cplx", ".86k"},
      {10, "Equ", ".86e"},
      {11, "Range", ".86w"},
      {12, "Strng", ".86s"},
      {13, "GDB : Func", ".86d"},
      {14, "GDB : Pol", ".86d"},
      {15, "GDB : Param", ".86d"},
      {16, "GDB : DifEq", ".86d"},
      {17, "Pict", ".86i"},
      {18, "Prgm", ".86p"},
      {19, "Range", ".86w"},
      {20, "Unknown : 20", ".86"},
      {21, "Range 1", ".86w"},
      {22, "Range 2", ".86w"},
      {23, "Wind : Func", ".86w"},
      {24, "Wind : Pol", ".86w"},
      {25, "Wind : Param", ".86w"},
      {26, "Wind : DifEq", ".86w"},
      {27, "Wind : ZRCL", ".86w"},
      {28, "Unknown : 28", ".86"},
      {29, "Backup", ".86b"},
      {42, "Selected Equ", ".86"},
      {128, "Solved Real", ".86"},
      // Not in the table.
      {30, "Unknown : 30", ".86"},
      {200, "Unknown : 200", ".86"},
      {255, "Unknown : 255", ".86"},
  };
  for (const auto& c : kCases) {
    const auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(link_->TypeName(code).str(), c.name) << "code " << c.code;
    EXPECT_EQ(link_->TypeExtension(code).str(), c.extension) << "code " << c.code;
  }
}

TEST_F(TypeTablesTest, UnknownCodesAreWrittenInDecimalWithoutPadding) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int code = 0; code < 256; ++code) {
    const std::string name = link_->TypeName(static_cast<std::uint8_t>(code)).str();
    // With start position 0, rfind matches only at the beginning, so this is a prefix test that
    // skips the named codes.
    if (name.rfind("Unknown : ", 0) != 0) continue;
    EXPECT_EQ(name, "Unknown : " + std::to_string(code));
    EXPECT_EQ(link_->TypeExtension(static_cast<std::uint8_t>(code)).str(), ".86")
        << "code " << code;
  }
}

}  // namespace
}  // namespace calc_test
