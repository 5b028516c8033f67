// The commands on the calculator's data in saved files: v shows variables,
// m -e exports them to PC files, m -i makes a saved file from PC files and
// values (and m -gu adds such inputs to one). None of them opens the link.
#pragma once

#include <vector>

#include "front/manage.h"
#include "front/run_options.h"

void RunView();
void ExportEntries();
void ImportInputs();

// True when the file argument is NAME=VALUE or a .csv, .png or .txt file.
bool IsDataArgument(const FileArg& arg);
// The variable the argument stands for, its line written; bad input ends the
// run with one line that says what and where.
PlannedEntry MadeOrEnd(const FileArg& arg);
// Puts a made entry in place of the last one of its name, as the calculator
// would keep it (true), or at the end (false).
bool PutMadeEntry(PlannedEntry entry, std::vector<PlannedEntry>* entries);
// Ends the run when an argument was too long to be stored: the file would be
// made without it.
void RefuseSkippedInputs();
