// The manage command m: group saved files into one (-g), write each variable
// of a group as a file of its own (-u), update a group with the variables of
// other files (-gu), delete variables from a group (-d).
#pragma once

#include <string_view>

#include "support/short_string.h"

// Runs the manage switch of RunOptions on its file arguments; every failure
// ends the run with an exit code.
void RunManage();

// The name of a single-variable file for a variable of the type: the
// variable's name, spelled safe for a file name, and the type's extension.
String255 SingleFileName(std::string_view variable_name, std::uint8_t type_id);
