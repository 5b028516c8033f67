// CSV as spreadsheets write and read it: cells separated by commas, quoted
// when they hold a comma, a quote or a line end ("" for a quote inside),
// lines ended by CR LF, LF or CR.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CsvCell {
  std::string text;
  int line = 0;    // from 1
  int column = 0;  // from 1, in bytes
};
using CsvRow = std::vector<CsvCell>;

struct CsvError {
  int line = 0;
  int column = 0;
  std::string message;
};

// The rows of the text; blank lines are passed over, a byte-order mark at the
// start too.
bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error);

// One line of cells, quoted where needed, ended by CR LF.
std::string CsvLine(const std::vector<std::string>& cells);
