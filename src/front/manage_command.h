// The manage command m: group saved files into one (-g), write each variable
// of a group as a file of its own (-u), update a group with the variables of
// other files (-gu), delete variables from a group (-d).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "front/manage.h"
#include "front/run_options.h"
#include "platform/exit_code.h"
#include "support/short_string.h"

// Runs the manage switch of RunOptions on its file arguments; every failure
// ends the run with an exit code.
void RunManage();

// The pieces the commands on saved files share. Each End or Report ends the
// run with its message (ending a line left open first).
[[noreturn]] void EndWith(std::string_view message, ExitCode code);
[[noreturn]] void ReportMissing(std::string_view name);
[[noreturn]] void ReportNothingSelected();
[[noreturn]] void ReportFailure(const ManageResult& result);
// Reads a saved file named for a command; a missing or unreadable file, or a
// backup (which "cannot be " refused), ends the run.
void ReadOrEnd(std::string_view name, EntryPlan* plan, std::vector<PlannedEntry>* listed,
               std::string_view refused = "grouped or split");
// The listed entries the file argument selects, in order; names that select
// nothing are reported.
std::vector<PlannedEntry> Selected(const FileArg& arg, const std::vector<PlannedEntry>& listed);
bool HasSelectors(const FileArg& arg);
// Ordered by the run's sort switches.
void SortEntries(std::vector<PlannedEntry>* entries);
// "A, PROG1, S, 3 variables." after the title, as the send list writes it.
void ListNames(std::string_view title, const std::vector<PlannedEntry>& entries);
// "the standard form ( **TI86** )" or the extended one.
std::string FormText(bool standard);
