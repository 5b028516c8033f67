#include "front/data_commands.h"

#include <algorithm>
#include <string>

#include "calc/saved_file_format.h"
#include "calc/saved_file_writer.h"
#include "calc/ti86_link.h"
#include "calc/variable_name.h"
#include "data/data_export.h"
#include "data/data_files.h"
#include "data/data_input.h"
#include "data/viewer.h"
#include "front/command_line.h"
#include "front/exit_program.h"
#include "front/manage_command.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"

namespace {

// The width v's lines may take on the 80-column screen.
constexpr int kViewColumns = 80;

const FileArg& FileArgAt(int i) { return *RunOptions->FileArgs[static_cast<std::size_t>(i)]; }

// Names given that selected nothing (each reported by Selected).
int NotFound(const FileArg& arg, std::size_t selected) {
  if (!arg.TypeGroups.empty() || arg.NameCount == 0) return 0;
  return arg.NameCount - static_cast<int>(selected);
}

// The selected entries of a file argument with their data; a failed read
// ends the run.
struct EntryWithData {
  PlannedEntry entry;
  std::vector<std::uint8_t> data;
};

std::vector<EntryWithData> SelectedWithData(const FileArg& arg, bool sorted, int* not_found) {
  const std::string_view name = arg.FileName.view();
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  ReadOrEnd(name, &plan, &listed, "shown or exported");
  std::vector<PlannedEntry> selected = Selected(arg, listed);
  *not_found += NotFound(arg, selected.size());
  if (sorted) SortEntries(&selected);
  std::vector<EntryWithData> entries;
  const FileHandle file = FileOpen(name, FileMode::kRead);
  bool read = file != kNoFile;
  for (const PlannedEntry& entry : selected) {
    if (!read) break;
    EntryWithData item{entry, {}};
    read = ReadEntryData(file, entry, &item.data);
    entries.push_back(std::move(item));
  }
  if (file != kNoFile) FileClose(file);
  if (!read) EndWith("  Error : cannot read from file " + std::string(name), ExitCode::kFileFailed);
  return entries;
}

}  // namespace

void RunView() {
  CreateCalculator('V', 0);  // the saved-file operations, no link
  if (RunOptions->FileCount == 0) EndWith("Error : no saved file named", ExitCode::kNotDone);
  int not_found = 0;
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const FileArg& arg = FileArgAt(i);
    if (RunOptions->FileCount > 1) WriteLine(VisibleText(arg.FileName) + " :");
    // As d lists them: sorted by the switches, names in the order given.
    const bool by_name = arg.TypeGroups.empty() && arg.NameCount > 0;
    const std::vector<EntryWithData> entries = SelectedWithData(arg, !by_name, &not_found);
    if (entries.empty() && !HasSelectors(arg))
      WriteLine("  no variables in " + VisibleText(arg.FileName));
    for (const EntryWithData& item : entries) {
      for (const std::string& line :
           ViewEntry(item.entry.Entry.TypeId, item.entry.Entry.Name, item.data, kViewColumns)) {
        WriteLine(line);
      }
    }
  }
  if (not_found > 0) ExitProgram(ExitCode::kNotDone);
}

void ExportEntries() {
  int written = 0;
  int kept = 0;
  int not_found = 0;
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const FileArg& arg = FileArgAt(i);
    WriteLine("Exporting " + VisibleText(arg.FileName));
    const std::vector<EntryWithData> entries = SelectedWithData(arg, true, &not_found);
    if (entries.empty() && HasSelectors(arg)) ReportNothingSelected();
    for (const EntryWithData& item : entries) {
      const DirEntry& entry = item.entry.Entry;
      const std::string shown = PrintableName(entry.Name);
      std::string extension;
      std::vector<std::uint8_t> bytes;
      std::string why;
      if (!ExportVariable(entry.TypeId, item.data, &extension, &bytes, &why)) {
        WriteLine("  " + shown + " : not exported, " + why);
        continue;
      }
      const std::string file = SpelledFileStem(entry.Name) + extension;
      const std::uint8_t error = WriteNewFile(file, bytes);
      if (error == kFileExists) {
        WriteLine("  Error : " + file + " exists, not overwritten");
        ++kept;
        continue;
      }
      if (error != kFileOk) {
        EndWith(std::string(error == kFileCreateFailed ? "  Error : cannot create file "
                                                       : "  Error : cannot write to file ") +
                    file,
                ExitCode::kFileFailed);
      }
      WriteLine("  " + shown + " -> " + file);
      if (!ExportKeepsEveryBit(entry.TypeId, item.data, bytes)) {
        WriteLine("  Note : " + shown +
                  " holds bits its text does not keep: imported again, it differs");
      }
      ++written;
    }
  }
  WriteLine(std::to_string(written) + " files written.");
  if (kept > 0) {
    EndWith("Error : " + std::to_string(kept) + " files not written, they exist already",
            ExitCode::kNotDone);
  }
  if (not_found > 0) ExitProgram(ExitCode::kNotDone);
}

void RefuseSkippedInputs() {
  if (RunOptions->SkippedArguments == 0) return;
  EndWith(
      "Error : an argument was skipped, nothing is made ( put a long value in a .txt or .csv file "
      ")",
      ExitCode::kNotDone);
}

bool IsDataArgument(const FileArg& arg) { return IsDataInput(arg.FileName.view()); }

PlannedEntry MadeOrEnd(const FileArg& arg) {
  MadeVariable made;
  std::string message;
  switch (MakeVariable(arg.FileName.view(), &made, &message)) {
    case MadeResult::kMade:
      break;
    case MadeResult::kMissing:
      EndWith(message, ExitCode::kFileMissing);
    case MadeResult::kUnreadable:
      EndWith("  Error : " + message, ExitCode::kFileFailed);
    case MadeResult::kBadInput:
      EndWith("Error : " + message, ExitCode::kNotDone);
  }
  WriteLine("  " + VisibleText(made.name) + " <- " + VisibleText(arg.FileName) + ", " +
            TypeWord(made.value.type));
  if (HasSelectors(arg))
    WriteLine("  Note : the selectors after " + VisibleText(arg.FileName) + " are not used");
  return MadeEntry(made.name, made.value.type, std::move(made.value.data));
}

bool PutMadeEntry(PlannedEntry entry, std::vector<PlannedEntry>* entries) {
  auto same = std::find_if(entries->rbegin(), entries->rend(),
                           [&](const PlannedEntry& e) { return e.Entry.Name == entry.Entry.Name; });
  if (same != entries->rend()) {
    *same = std::move(entry);
    return true;
  }
  entries->push_back(std::move(entry));
  return false;
}

void ImportInputs() {
  const FileArg& out = FileArgAt(1);
  const std::string name1 = out.FileName.str();
  WriteLine("Making " + VisibleText(name1));
  // A slip of the first name must not turn an input into a saved file.
  if (IsDataArgument(out)) {
    EndWith(
        "Error : " + name1 + " is an input, not the saved file to make ( m -i OUT.86g INPUT ... )",
        ExitCode::kNotDone);
  }
  if (RunOptions->FileCount < 2)
    EndWith("Error : no files or values listed to make it from", ExitCode::kNotDone);
  RefuseSkippedInputs();
  EntryPlan plan;
  for (int i = 2; i <= RunOptions->FileCount; ++i) {
    const FileArg& arg = FileArgAt(i);
    if (!IsDataArgument(arg)) {
      EndWith("Error : " + VisibleText(arg.FileName) +
                  " : neither NAME=VALUE nor a .csv, .png or .txt file",
              ExitCode::kNotDone);
    }
    PutMadeEntry(MadeOrEnd(arg), &plan.Entries);
  }
  SortEntries(&plan.Entries);
  const bool standard = FitsStandardForm(plan.Entries);
  const ManageResult result = WritePlan(name1, true, standard, saved_file::kDefaultComment, plan);
  if (result.Error != kFileOk) ReportFailure(result);
  WriteLine("Written to " + VisibleText(name1) + " in " + FormText(standard) +
            (standard ? "" : ": the data does not fit the standard form"));
}
