// Variables that are values as text and back: every layout, the errors.
#include "data/value_text.h"

#include <gtest/gtest.h>

#include "data/variable_types.h"

namespace {

// Builds expected bytes with ParseReal, so these tests depend on that conversion being right.
// EXPECT is used because ASSERT cannot stand in a function that returns a value; a bad text marks
// the test as failed but does not stop it.
std::vector<std::uint8_t> Real(const char* text) {
  RealBytes b{};
  EXPECT_EQ(ParseReal(text, &b), NumberError::kNone) << text;
  return {b.begin(), b.end()};
}

// A braced pair such as {3, 0} passed here is a vector of those two bytes, not three zeros, which
// lets a header stand next to the numbers.
std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Case {
  std::uint8_t type;
  std::vector<std::uint8_t> data;
  std::string text;
};

// Lists and strings start with a two-byte count, low byte first. Vectors start with 1 and then
// their length, and matrices with columns before rows: {3, 1} is the single row [[1,2,3]] and {1,
// 2} the two rows [[1][2]]. The vector [1,2] and the matrix [[1][2]] hold identical bytes, so only
// the type tells them apart. In strings the quote, the backslash and bytes such as 0x0A are
// written as \x and two hex digits, which keeps the closing quote unambiguous.
std::vector<Case> Cases() {
  return {
      {kTypeReal, Real("2.5"), "2.5"},
      {kTypeComplex, Join({Real("1"), Real("-2")}), "(1,-2)"},
      {kTypeRealList, Join({{3, 0}, Real("1"), Real("2"), Real("3")}), "{1,2,3}"},
      {kTypeRealList, {0, 0}, "{}"},
      {kTypeComplexList, Join({{2, 0}, Real("1"), Real("0"), Real("0.5"), Real("-1E-20")}),
       "{(1,0),(0.5,-1E-20)}"},
      {kTypeRealVector, Join({{1, 2}, Real("1"), Real("2")}), "[1,2]"},
      {kTypeComplexVector, Join({{1, 1}, Real("3"), Real("4")}), "[(3,4)]"},
      {kTypeRealMatrix, Join({{2, 2}, Real("1"), Real("2"), Real("3"), Real("4")}), "[[1,2][3,4]]"},
      {kTypeRealMatrix, Join({{3, 1}, Real("1"), Real("2"), Real("3")}), "[[1,2,3]]"},
      {kTypeRealMatrix, Join({{1, 2}, Real("1"), Real("2")}), "[[1][2]]"},
      {kTypeComplexMatrix, Join({{1, 2}, Real("1"), Real("2"), Real("3"), Real("-0")}),
       "[[(1,2)][(3,-0)]]"},
      {kTypeString, {5, 0, 'H', 'E', 'L', 'L', 'O'}, "\"HELLO\""},
      {kTypeString, {0, 0}, "\"\""},
      {kTypeString, {4, 0, '"', '\\', 0x0A, 0xC1}, "\"\\x22\\x5C\\x0A\\xC1\""},
  };
}

TEST(ValueText, EveryLayoutBecomesTextAndTheTextTheSameBytes) {
  for (const Case& c : Cases()) {
    std::string text;
    ASSERT_TRUE(FormatValue(c.type, c.data, &text)) << c.text;
    EXPECT_EQ(text, c.text);
    MadeValue made;
    ValueError error;
    ASSERT_TRUE(ParseValue(c.text, &made, &error)) << c.text << ": " << error.message;
    EXPECT_EQ(made.type, c.type) << c.text;
    EXPECT_EQ(made.data, c.data) << c.text;
  }
}

// Constants are checked in one direction only, because their text is that of an ordinary number:
// "2.5" above reads back as kTypeReal, so the constant type could not be recovered.
TEST(ValueText, ConstantsShowTheirValue) {
  std::string text;
  ASSERT_TRUE(FormatValue(kTypeRealConstant, Real("6.02E23"), &text));
  EXPECT_EQ(text, "6.02E23");
  ASSERT_TRUE(FormatValue(kTypeComplexConstant, Join({Real("0"), Real("1")}), &text));
  EXPECT_EQ(text, "(0,1)");
}

// The 1 beside (2,3) is widened to (1,0), giving two elements but four reals. A backslash that
// starts no \x escape is kept as it is, so \q stays two characters and the string's count is 4.
TEST(ValueText, ReadsBlanksTheCalculatorsSignAndMixedElements) {
  const struct {
    const char* text;
    std::uint8_t type;
    std::vector<std::uint8_t> data;
  } kCases[] = {
      {"  { 1 , 2 }  ", kTypeRealList, Join({{2, 0}, Real("1"), Real("2")})},
      {"\xE2\x81\xBB"
       "3",
       kTypeReal, Real("-3")},
      {"( 1 , \xE2\x81\xBB"
       "2 )",
       kTypeComplex, Join({Real("1"), Real("-2")})},
      // One complex element makes the whole list complex.
      {"{1,(2,3)}", kTypeComplexList, Join({{2, 0}, Real("1"), Real("0"), Real("2"), Real("3")})},
      {"[ [1,2] [3,4] ]", kTypeRealMatrix,
       Join({{2, 2}, Real("1"), Real("2"), Real("3"), Real("4")})},
      {"\"a\\qb\"", kTypeString, {4, 0, 'a', '\\', 'q', 'b'}},
  };
  for (const auto& c : kCases) {
    MadeValue made;
    ValueError error;
    ASSERT_TRUE(ParseValue(c.text, &made, &error)) << c.text << ": " << error.message;
    EXPECT_EQ(made.type, c.type) << c.text;
    EXPECT_EQ(made.data, c.data) << c.text;
  }
}

// Columns count from 1 and may point just past the end, as 5 does for the four characters of
// "{1,2". A missing number is reported where it should have stood, at the second comma of
// "{1,,2}". A row of the wrong length is reported at its opening bracket, and an empty vector or
// matrix at the outermost one.
TEST(ValueText, BadTextSaysWhatAndWhere) {
  const struct {
    const char* text;
    std::size_t column;
    const char* message;
  } kBad[] = {
      {"", 1, "no value"},
      {"abc", 1, "not a number: \"abc\""},
      {"{1,x,3}", 4, "not a number: \"x\""},
      {"{1,2", 5, "expected \",\" or \"}\""},
      {"{1,,2}", 4, "a number is missing"},
      {"(1,2", 5, "expected \")\" to end the complex"},
      {"(1)", 3, "expected \",\" between the parts of a complex"},
      {"[[1,2][3]]", 7, "row 2 has 1 elements, row 1 has 2"},
      {"[]", 1, "a vector needs an element"},
      {"[[]]", 1, "a matrix needs an element"},
      {"\"abc", 1, "the string has no closing \""},
      {"2.5 3", 5, "unexpected text after the value"},
      {"{1E1000}", 2, "out of the calculator's range (exponent -999 to 999): \"1E1000\""},
  };
  for (const auto& c : kBad) {
    MadeValue made;
    ValueError error;
    EXPECT_FALSE(ParseValue(c.text, &made, &error)) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(ValueText, SizesPastTheCalculatorsMemoryAreRefused) {
  // 6553 elements of 10 bytes and the two-byte count make 65532 bytes. One more would make 65542,
  // beyond what 16 bits can count.
  std::vector<Element> elements(6553);
  MadeValue made;
  std::string message;
  EXPECT_TRUE(MakeList(elements, &made, &message));
  EXPECT_EQ(made.data.size(), 65532u);
  elements.push_back({});
  EXPECT_FALSE(MakeList(elements, &made, &message));
  EXPECT_EQ(message,
            "6554 elements, more than the calculator's memory holds in a list (at most 6553)");

  // The length of a vector is a single byte in its header, so 256 is the first that cannot be
  // stored.
  std::string vector = "[";
  for (int i = 0; i < 256; ++i) vector += i == 0 ? "1" : ",1";
  ValueError error;
  EXPECT_FALSE(ParseValue(vector + "]", &made, &error));
  EXPECT_EQ(error.message, "a vector holds at most 255 elements, this one 256");
}

// Most of these hold fewer bytes than their header announces. The vector has enough for its one
// element but starts with 2 where 1 belongs. The program's count does match its content, and it is
// refused because its type has no value text.
TEST(ValueText, BytesNotLaidOutAsTheTypeAreNoValue) {
  const struct {
    std::uint8_t type;
    std::vector<std::uint8_t> data;
  } kBad[] = {
      {kTypeReal, {0, 0, 0xFC}},
      {kTypeRealList, Join({{2, 0}, Real("1")})},
      {kTypeRealVector, Join({{2, 1}, Real("1")})},
      {kTypeRealMatrix, Join({{2, 2}, Real("1")})},
      {kTypeString, {3, 0, 'a'}},
      {kTypeProgram, {1, 0, 'a'}},
      {kTypePicture, {0xF0, 0x03}},
  };
  for (const auto& c : kBad) {
    std::string text;
    // The type is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_FALSE(FormatValue(c.type, c.data, &text)) << int(c.type) << " " << text;
  }
}

}  // namespace
