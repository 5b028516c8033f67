// CSV as spreadsheets write it, and lists and matrices made from it.
#include "data/csv_table.h"

#include <gtest/gtest.h>

#include "data/data_input.h"
#include "data/value_text.h"
#include "data/variable_types.h"

namespace {

// The rows as "a|b;c|d" with each cell's line and column.
std::string Shape(const std::vector<CsvRow>& rows) {
  std::string shape;
  for (const CsvRow& row : rows) {
    // Each cell adds at least its "@line:column", so the text is empty only until the first cell
    // is written, and no separator leads the result.
    if (!shape.empty()) shape += ";";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) shape += "|";
      shape +=
          row[i].text + "@" + std::to_string(row[i].line) + ":" + std::to_string(row[i].column);
    }
  }
  return shape;
}

TEST(CsvTable, ReadsWhatSpreadsheetsWrite) {
  const struct {
    const char* text;
    const char* shape;
  } kCases[] = {
      {"1\r\n2\r\n3\r\n", "1@1:1;2@2:1;3@3:1"},
      {"1\n2", "1@1:1;2@2:1"},
      {"1\r2\r", "1@1:1;2@2:1"},
      {"\xEF\xBB\xBF"
       "1,2\r\n",
       "1@1:1|2@1:3"},
      {"\"1\",\"2.5\"\r\n\r\n3,4\r\n", "1@1:1|2.5@1:5;3@3:1|4@3:3"},
      {"\"(1,-2)\",\"a \"\"q\"\"\"\n", "(1,-2)@1:1|a \"q\"@1:10"},
      {"\"two\r\nlines\",x\r\n", "two\nlines@1:1|x@2:8"},
      {"1,\r\n", "1@1:1|@1:3"},
      {"", ""},
      {"\r\n\r\n", ""},
  };
  for (const auto& c : kCases) {
    std::vector<CsvRow> rows;
    CsvError error;
    ASSERT_TRUE(ParseCsv(c.text, &rows, &error)) << c.text << ": " << error.message;
    EXPECT_EQ(Shape(rows), c.shape) << c.text;
  }
}

// A quote left open is reported at the quote that opened it, not at the end of the text. Stray
// text is reported at its own first character: in 1,"2"x the closing quote is column 5 and the x
// column 6.
TEST(CsvTable, BrokenQuotesAreReportedWhereTheyAre) {
  const struct {
    const char* text;
    int line;
    int column;
    const char* message;
  } kBad[] = {
      {"1\n\"2\n", 2, 1, "the quoted cell has no closing quote"},
      {"1,\"2\"x\n", 1, 6, "text after the closing quote of a cell"},
  };
  for (const auto& c : kBad) {
    std::vector<CsvRow> rows;
    CsvError error;
    EXPECT_FALSE(ParseCsv(c.text, &rows, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.column, c.column) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(CsvTable, LinesQuoteWhatWouldSplitACell) {
  EXPECT_EQ(CsvLine({"1", "2.5"}), "1,2.5\r\n");
  EXPECT_EQ(CsvLine({"(1,-2)"}), "\"(1,-2)\"\r\n");
  EXPECT_EQ(CsvLine({"a\"b"}), "\"a\"\"b\"\r\n");
  std::vector<CsvRow> rows;
  CsvError error;
  // The round trip adds a line break inside a cell, which survives only if the cell is quoted. The
  // second cell is written as six characters with its quote doubled, from column 10 to 15, so
  // after the comma the third starts at 17.
  ASSERT_TRUE(ParseCsv(CsvLine({"(1,-2)", "a\"b", "x\ny"}), &rows, &error));
  EXPECT_EQ(Shape(rows), "(1,-2)@1:1|a\"b@1:10|x\ny@1:17");
}

// Folds both outcomes into one string, so that a single table can list values and error messages
// side by side.
std::string ValueText(std::string_view csv) {
  MadeValue value;
  std::string message;
  if (!MakeFromCsv(csv, &value, &message)) return "error: " + message;
  std::string text;
  if (!FormatValue(value.type, value.data, &text)) return "<no value>";
  return text;
}

// One row or one column gives a list, even for a lone 7, and a matrix needs more than one of each.
// A single complex cell makes the whole result complex, so the 3 beside (1,2) becomes (3,0). A
// trailing comma leaves an empty cell, which is an error here although ParseCsv accepts it.
TEST(CsvValues, AColumnOrARowIsAListSeveralOfBothAMatrix) {
  const struct {
    const char* csv;
    const char* value;
  } kCases[] = {
      {"1\r\n2.5\r\n\" -3 \"\r\n", "{1,2.5,-3}"},
      {"1,2,3\n", "{1,2,3}"},
      {"\"(1,2)\"\n3\n", "{(1,2),(3,0)}"},
      {"1,2\n3,4\n5,6\n", "[[1,2][3,4][5,6]]"},
      {"1, \"(0,1)\"\n2,3\n", "[[(1,0),(0,1)][(2,0),(3,0)]]"},
      {"7", "{7}"},
      {"", "error: the file holds no values"},
      {"\r\n", "error: the file holds no values"},
      {"x\n1\n", "error: line 1, column 1: not a number: \"x\""},
      {"1,2\n3,abc\n", "error: line 2, column 3: not a number: \"abc\""},
      {"1,2\n3\n",
       "error: line 2 has 1 values, line 1 has 2: the rows of a matrix must be of one length"},
      {"1\n1E1000\n",
       "error: line 2, column 1: out of the calculator's range (exponent -999 to 999): \"1E1000\""},
      {"1,\n", "error: line 1, column 3: a number is missing"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ValueText(c.csv), c.value) << c.csv;
}

TEST(CsvValues, AListLongerThanMemoryHoldsIsRefused) {
  std::string csv;
  // One cell a row makes a single column, so this takes the list path with one element more than
  // the limit.
  for (int i = 0; i < 6554; ++i) csv += "1\r\n";
  EXPECT_EQ(
      ValueText(csv),
      "error: 6554 elements, more than the calculator's memory holds in a list (at most 6553)");
}

TEST(VariableNames, TheCalculatorsRulesForNames) {
  const struct {
    const char* name;
    const char* why;
  } kCases[] = {
      {"A", ""},
      {"L1", ""},
      {"xStat", ""},
      {"ABCDEFGH", ""},
      {"ABCDEFGHI", "the name \"ABCDEFGHI\" is longer than the calculator takes (8 characters)"},
      {"1A", "the name \"1A\" does not start with a letter"},
      {"A_B", "the name \"A_B\" holds a character the calculator does not take in names"},
      {"", "no variable name"},
  };
  for (const auto& c : kCases) {
    std::string why;
    // An empty reason in the table marks a name that must be accepted, so the return value and the
    // message are checked against the same entry.
    EXPECT_EQ(CheckVariableName(c.name, &why), std::string(c.why).empty()) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

}  // namespace
