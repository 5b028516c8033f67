#include "front/manage_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/saved_file_format.h"
#include "calc/ti86_link.h"
#include "calc/variable_name.h"
#include "front/command_line.h"
#include "front/data_commands.h"
#include "front/entry_order.h"
#include "front/exit_program.h"
#include "front/file_checks.h"
#include "front/manage.h"
#include "front/receive_end.h"
#include "front/run_options.h"
#include "front/selection.h"
#include "platform/console.h"
#include "platform/visible_text.h"

namespace {

const FileArg& FileArgAt(int i) { return *RunOptions->FileArgs[static_cast<std::size_t>(i)]; }

}  // namespace

[[noreturn]] void EndWith(std::string_view message, ExitCode code) {
  EndPartLine();
  WriteLine(message);
  ExitProgram(code);
}

[[noreturn]] void ReportNothingSelected() {
  EndWith("Error : No valid variable names/dir entry numbers entered!", ExitCode::kNotDone);
}

[[noreturn]] void ReportFailure(const ManageResult& result) {
  const std::string file = result.FailedFile;
  switch (result.Error) {
    case kFileExists:
      EndWith("Error : " + file + " exists, not overwritten", ExitCode::kNotDone);
    case kFileTooManyEntries:
      EndWith("Error : more than 1024 variables for " + file, ExitCode::kNotDone);
    case kFileCreateFailed:
      EndWith("  Error : cannot create file " + file + NotAFileNote(file), ExitCode::kFileFailed);
    case kFileReadFailed:
    case kFileSeekFailed:
      EndWith("  Error : cannot read from file " + file, ExitCode::kFileFailed);
    default:
      EndWith("  Error : cannot write to file " + file, ExitCode::kFileFailed);
  }
}

// Reads a saved file named for m; a missing or unreadable file ends the run.
void ReadOrEnd(std::string_view name, EntryPlan* plan, std::vector<PlannedEntry>* listed,
               std::string_view refused) {
  RequireSavedFile(name);
  const std::uint8_t error = ReadSource(name, plan, listed);
  if (error == kFileIsBackup) {
    EndWith("Error : " + std::string(name) +
                " is a backup: it holds the calculator's whole memory and cannot be " +
                std::string(refused) + " ( restore it with x )",
            ExitCode::kNotDone);
  }
  if (error != kFileOk) {
    EndPartLine();
    WriteLine("  Error Opening file ( may be incorrect format )");
    ExitProgram(ExitCode::kFileFailed);
  }
}

// The listed entries the file argument selects, in order; names that select
// nothing are reported.
std::vector<PlannedEntry> Selected(const FileArg& arg, const std::vector<PlannedEntry>& listed) {
  std::vector<DirEntry> dir;
  for (const PlannedEntry& entry : listed) dir.push_back(entry.Entry);
  std::vector<PlannedEntry> selected;
  for (int j : ResolveSelection(arg, dir)) {
    if (j == kNothingSelected) {
      EndPartLine();
      WriteLine("Error var name/number not found in " + VisibleText(arg.FileName));
      continue;
    }
    selected.push_back(listed[static_cast<std::size_t>(j)]);
  }
  return selected;
}

bool HasSelectors(const FileArg& arg) { return !arg.TypeGroups.empty() || arg.NameCount > 0; }

void SortEntries(std::vector<PlannedEntry>* entries) {
  const SortOrder order = RunOptions->Sort;
  const bool case_sensitive = RunOptions->SortCaseSensitive;
  std::stable_sort(entries->begin(), entries->end(),
                   [&](const PlannedEntry& a, const PlannedEntry& b) {
                     return SortsBefore(a.Entry.Name, b.Entry.Name, order, case_sensitive);
                   });
}

// "A, PROG1, S, 3 variables." as the send list writes it.
void ListNames(std::string_view title, const std::vector<PlannedEntry>& entries) {
  WriteText(title);
  for (const PlannedEntry& entry : entries) {
    if (WhereX() > 72) EndLine();
    WriteText(VisibleText(entry.Entry.Name));
    WriteText(", ");
  }
  WriteLine(std::to_string(entries.size()) + " variables.");
}

std::string FormText(bool standard) {
  return standard ? "the standard form ( **TI86** )" : "the extended form ( Kavik-86 )";
}

namespace {

// name1 of -g and -gu is written, not read: its selectors have nothing to pick.
void NoteUnusedSelectors() {
  const FileArg& name1 = FileArgAt(1);
  if (HasSelectors(name1))
    WriteLine("Note : the selectors after " + VisibleText(name1.FileName) + " are not used");
}

void Group() {
  const std::string_view name1 = FileArgAt(1).FileName.view();
  WriteLine("Grouping files into " + VisibleText(name1));
  NoteUnusedSelectors();
  if (RunOptions->FileCount < 2) EndWith("Error : no files listed to group", ExitCode::kNotDone);
  RequireWritableName(name1);
  if (FileExists(name1)) {
    EndWith("Error : " + std::string(name1) + " exists, not overwritten ( use -gu to update it )",
            ExitCode::kNotDone);
  }
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  for (int i = 2; i <= RunOptions->FileCount; ++i) {
    ReadOrEnd(FileArgAt(i).FileName, &plan, &listed);
    for (const PlannedEntry& entry : Selected(FileArgAt(i), listed)) plan.Entries.push_back(entry);
  }
  if (plan.Entries.empty()) ReportNothingSelected();
  SortEntries(&plan.Entries);
  const bool standard = FitsStandardForm(plan.Entries);
  ListNames("Grouping : ", plan.Entries);
  const ManageResult result = WritePlan(name1, false, standard, saved_file::kDefaultComment, plan);
  if (result.Error != kFileOk) ReportFailure(result);
  WriteLine("Written to " + VisibleText(name1) + " in " + FormText(standard) +
            (standard ? "" : ": the data does not fit the standard form"));
}

void Ungroup() {
  int written = 0;
  int kept = 0;
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const FileArg& arg = FileArgAt(i);
    WriteLine("Ungrouping " + VisibleText(arg.FileName));
    EntryPlan group;
    std::vector<PlannedEntry> listed;
    ReadOrEnd(arg.FileName, &group, &listed);
    std::vector<PlannedEntry> selected = Selected(arg, listed);
    if (selected.empty() && HasSelectors(arg)) ReportNothingSelected();
    SortEntries(&selected);
    for (const PlannedEntry& entry : selected) {
      const String255 file = SingleFileName(entry.Entry.Name, entry.Entry.TypeId);
      EntryPlan single;
      single.Sources = group.Sources;
      single.Entries.push_back(entry);
      const bool standard = FitsStandardForm(single.Entries);
      const ManageResult result =
          WritePlan(file, false, standard, saved_file::kDefaultComment, single);
      if (result.Error == kFileExists) {
        WriteLine("  Error : " + VisibleText(file) + " exists, not overwritten");
        ++kept;
        continue;
      }
      if (result.Error != kFileOk) ReportFailure(result);
      WriteLine("  " + VisibleText(entry.Entry.Name) + " -> " + VisibleText(file) +
                (standard ? "" : " ( extended form: too large for the standard form )"));
      ++written;
    }
  }
  WriteLine(std::to_string(written) + " files written.");
  if (kept > 0) {
    EndWith("Error : " + std::to_string(kept) + " files not written, they exist already",
            ExitCode::kNotDone);
  }
}

bool SameVariable(const PlannedEntry& a, const PlannedEntry& b) {
  return a.Entry.TypeId == b.Entry.TypeId && a.Entry.Name == b.Entry.Name;
}

void Update() {
  const std::string_view name1 = FileArgAt(1).FileName.view();
  WriteLine("Updating " + VisibleText(name1));
  NoteUnusedSelectors();
  if (RunOptions->FileCount < 2)
    EndWith("Error : no files listed to update it with", ExitCode::kNotDone);
  RequireWritableName(name1);
  RefuseSkippedInputs();
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  const bool existed = FileExists(name1);
  bool standard = true;
  std::string comment = saved_file::kDefaultComment;
  if (existed) {
    ReadOrEnd(name1, &plan, &listed);
    standard = TheCalculator->FormatFlag != 0;
    comment = TheCalculator->Comment.str();
    plan.Entries = listed;
  } else {
    WriteLine("  " + VisibleText(name1) + " does not exist yet: it is made new");
  }

  int replaced = 0;
  int added = 0;
  for (int i = 2; i <= RunOptions->FileCount; ++i) {
    if (IsDataArgument(FileArgAt(i))) {
      ((PutMadeEntry(MadeOrEnd(FileArgAt(i)), &plan.Entries)) ? replaced : added) += 1;
      continue;
    }
    ReadOrEnd(FileArgAt(i).FileName, &plan, &listed);
    for (const PlannedEntry& entry : Selected(FileArgAt(i), listed)) {
      // The last entry of the same name and type, as a send of the file
      // would leave it on the calculator.
      auto same = std::find_if(plan.Entries.rbegin(), plan.Entries.rend(),
                               [&](const PlannedEntry& e) { return SameVariable(e, entry); });
      if (same != plan.Entries.rend()) {
        *same = entry;
        ++replaced;
      } else {
        plan.Entries.push_back(entry);
        ++added;
      }
    }
  }
  if (replaced + added == 0) ReportNothingSelected();
  SortEntries(&plan.Entries);
  const bool fits = FitsStandardForm(plan.Entries);
  const ManageResult result = WritePlan(name1, existed, standard && fits, comment, plan);
  if (result.Error != kFileOk) ReportFailure(result);
  WriteLine(std::string(name1) + " : " + std::to_string(replaced) + " replaced, " +
            std::to_string(added) + " added, " + std::to_string(plan.Entries.size()) +
            " variables in " + FormText(standard && fits));
  if (standard && !fits) WriteLine("  the data no longer fits the standard form");
}

void Delete() {
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const FileArg& arg = FileArgAt(i);
    const std::string name = arg.FileName.str();
    WriteLine("Deleting from " + VisibleText(name));
    if (!HasSelectors(arg)) {
      EndWith("Error : name the variables to delete from " + VisibleText(name), ExitCode::kNotDone);
    }
    EntryPlan plan;
    std::vector<PlannedEntry> listed;
    ReadOrEnd(name, &plan, &listed);
    const bool standard = TheCalculator->FormatFlag != 0;
    const std::string comment = TheCalculator->Comment.str();
    std::vector<DirEntry> dir;
    for (const PlannedEntry& entry : listed) dir.push_back(entry.Entry);
    std::vector<bool> removed(listed.size(), false);
    for (int j : ResolveSelection(arg, dir)) {
      if (j == kNothingSelected) {
        WriteLine("Error var name/number not found in " + VisibleText(name));
        continue;
      }
      removed[static_cast<std::size_t>(j)] = true;
    }
    std::vector<PlannedEntry> gone;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      (removed[k] ? gone : plan.Entries).push_back(listed[k]);
    }
    if (gone.empty()) ReportNothingSelected();
    ListNames("Removing : ", gone);
    const ManageResult result = WritePlan(name, true, standard, comment, plan);
    if (result.Error != kFileOk) ReportFailure(result);
    WriteLine(name + " : " + std::to_string(gone.size()) + " removed, " +
              std::to_string(plan.Entries.size()) + " variables left");
  }
}

}  // namespace

void RunManage() {
  // Reading saved files needs the object's file operations but no link.
  CreateCalculator('V', 0);
  if (RunOptions->Manage == ManageMode::kNone) {
    EndWith("Error : no manage switch given ( -g, -u, -gu, -d, -e or -i )", ExitCode::kNotDone);
  }
  if (RunOptions->FileCount == 0) EndWith("Error : no saved file named", ExitCode::kNotDone);
  switch (RunOptions->Manage) {
    case ManageMode::kGroup:
      Group();
      break;
    case ManageMode::kUngroup:
      Ungroup();
      break;
    case ManageMode::kUpdate:
      Update();
      break;
    case ManageMode::kDelete:
      Delete();
      break;
    case ManageMode::kExport:
      ExportEntries();
      break;
    case ManageMode::kImport:
      ImportInputs();
      break;
    default:
      break;
  }
}
