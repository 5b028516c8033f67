// The manage command m: group saved files into one (-g), write each variable
// of a group as a file of its own (-u), update a group with the variables of
// other files (-gu), delete variables from a group (-d).
#pragma once

#include <string_view>

#include "support/short_string.h"

// Runs the manage switch of RunOptions on its file arguments; every failure
// ends the run with an exit code.
void RunManage();
