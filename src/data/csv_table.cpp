#include "data/csv_table.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error) {
  rows->clear();
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::size_t at = 0;
  int line = 1;
  std::size_t line_start = 0;
  CsvRow row;
  auto column = [&](std::size_t pos) { return static_cast<int>(pos - line_start) + 1; };
  auto end_line = [&](std::size_t pos) {
    // CR LF is one line end.
    std::size_t next = pos + 1;
    if (text[pos] == '\r' && next < text.size() && text[next] == '\n') ++next;
    ++line;
    line_start = next;
    return next;
  };
  auto end_row = [&] {
    const bool blank = row.size() == 1 && row.front().text.empty();
    if (!blank) rows->push_back(std::move(row));
    row.clear();
  };

  while (at < text.size()) {
    CsvCell cell;
    cell.line = line;
    cell.column = column(at);
    // Blanks before a quote: the cell is quoted all the same.
    std::size_t quote = at;
    while (quote < text.size() && (text[quote] == ' ' || text[quote] == '\t')) ++quote;
    if (quote < text.size() && text[quote] == '"') at = quote;
    if (text[at] == '"') {
      const int open_line = line;
      const int open_column = cell.column;
      ++at;
      for (;;) {
        if (at >= text.size()) {
          *error = {open_line, open_column, "the quoted cell has no closing quote"};
          return false;
        }
        const char c = text[at];
        if (c == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            cell.text.push_back('"');
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        if (IsLineEnd(c)) {
          cell.text.push_back('\n');
          at = end_line(at);
          continue;
        }
        cell.text.push_back(c);
        ++at;
      }
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      if (at < text.size() && text[at] != ',' && !IsLineEnd(text[at])) {
        *error = {line, column(at), "text after the closing quote of a cell"};
        return false;
      }
    } else {
      while (at < text.size() && text[at] != ',' && !IsLineEnd(text[at]))
        cell.text.push_back(text[at++]);
    }
    row.push_back(std::move(cell));
    if (at >= text.size()) break;
    if (text[at] == ',') {
      ++at;
      // A comma at the very end still ends a cell.
      if (at >= text.size() || IsLineEnd(text[at])) {
        CsvCell empty;
        empty.line = line;
        empty.column = column(at);
        row.push_back(std::move(empty));
      }
      if (at < text.size() && IsLineEnd(text[at])) {
        at = end_line(at);
        end_row();
      }
      continue;
    }
    at = end_line(at);
    end_row();
  }
  if (!row.empty()) end_row();
  return true;
}

std::string CsvLine(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line.push_back(',');
    const std::string& cell = cells[i];
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
      line += cell;
      continue;
    }
    line.push_back('"');
    for (char c : cell) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  return line + "\r\n";
}
