// Variables made from what the PC holds, for m -i and m -gu: NAME=VALUE in
// the calculator's notation, NAME.csv (one column or one row: a list;
// several of both: a matrix), NAME.png (a picture), NAME.txt (one value).
// The variable's name is the part before "=" or the file's stem.
#pragma once

#include <string>
#include <string_view>

#include "data/value_text.h"

struct MadeVariable {
  std::string name;
  MadeValue value;
};

enum class MadeResult {
  kMade,
  kBadInput,  // *message says what and where
  kMissing,   // no such file
  kUnreadable,
};

// True when the argument is for MakeVariable rather than a saved file: it
// ends in .csv, .png or .txt, or holds "=" and names no existing file.
bool IsDataInput(std::string_view argument);

// The variable the argument stands for. *message: one line naming the file
// and the line and column, or the value, and what is wrong.
MadeResult MakeVariable(std::string_view argument, MadeVariable* made, std::string* message);

// True when the calculator takes the name: 1 to 8 letters and digits, the
// first a letter; otherwise *why says what is wrong.
bool CheckVariableName(std::string_view name, std::string* why);

// The CSV text as a list or a matrix, and the text of a .txt file as its one
// value (pure: no file).
bool MakeFromCsv(std::string_view text, MadeValue* value, std::string* message);
bool MakeFromText(std::string_view text, MadeValue* value, std::string* message);
