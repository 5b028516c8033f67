#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringHelpersTest, TrimSpacesDropsCodesUpTo32AtBothEnds) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"\t A\r", "A"},
      {std::string("\0\x01 x y \x20", 7), "x y"},
      {"  \t\r\n", ""},
      {"", ""},
      {"a\x21", "a\x21"},  // 33 is no blank
      {"\xFF"
       "b",
       "\xFF"
       "b"},  // nor are codes above 127
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimSpaces(c.in).str(), c.out) << "input: " << c.in;
}

TEST(StringHelpersTest, UpperCaseChangesOnlyAToZ) {
  EXPECT_EQ(UpperCase("port2\x82").str(), "PORT2\x82");  // 0x82 is é in code page 437
  EXPECT_EQ(UpperCase("az{`@[AZ").str(), "AZ{`@[AZ");
}

TEST(StringHelpersTest, StripCommentCutsFromTheLastSemicolon) {
  static const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"LPT1 ;note", "LPT1 "},  // the blank before ";" stays
      {"a;b;c", "a;b"},
      {"  ;note", ""},
      {"ABC", "ABC"},
      {"  ABC  ", "ABC"},  // no comment: the trimmed text
      {"", ""},
      {" x ; y ", "x "},  // cut from the trimmed text, not trimmed again
  };
  for (const auto& c : kCases) EXPECT_EQ(StripComment(c.in).str(), c.out) << "input: " << c.in;
}

TEST(StringHelpersTest, ResultsNeverExceed255Characters) {
  const std::string long_text(300, 'q');
  EXPECT_EQ(TrimSpaces(long_text).size(), 255u);
  EXPECT_EQ(UpperCase(long_text).str(), std::string(255, 'Q'));
  EXPECT_EQ(StripComment(long_text + ";c").size(), 255u);
}

TEST(StringHelpersTest, NewStringHoldsLengthByteAndCharacters) {
  const HeapString empty = NewString("");
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(HeapStringText(empty.get()), "");

  const HeapString text = NewString("Port=LPT1");
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 9);
  EXPECT_EQ(HeapStringText(text.get()), "Port=LPT1");

  const HeapString cut = NewString(std::string(260, 'z'));
  EXPECT_EQ(HeapStringText(cut.get()), std::string(255, 'z'));
}

}  // namespace
