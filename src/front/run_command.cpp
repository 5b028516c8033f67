#include "front/run_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "calc/saved_file_format.h"
#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/directory_tables.h"
#include "display/progress_screen.h"
#include "display/wait_for_key.h"
#include "front/backup_command.h"
#include "front/command_line.h"
#include "front/data_commands.h"
#include "front/entry_order.h"
#include "front/exit_program.h"
#include "front/file_checks.h"
#include "front/file_name_needed.h"
#include "front/manage_command.h"
#include "front/open_link.h"
#include "front/receive_end.h"
#include "front/run_options.h"
#include "front/selection.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"

namespace {

constexpr std::uint8_t kRefusedOutOfMemory = 0x03;

const FileArg& FileArgAt(int i) { return *RunOptions->FileArgs[static_cast<std::size_t>(i)]; }

[[noreturn]] void ReportBadSavedFile() {
  EndLine();
  WriteLine("  Error Opening file ( may be incorrect format )");
  EndLine();
  WaitForKey();
  ExitProgram(ExitCode::kFileFailed);
}

// Every file named for d or x is there before the command starts, so a
// misspelt name neither opens the link nor lists something else.
void CheckFilesExist() {
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    RequireSavedFile(FileArgAt(i).FileName.view());
  }
}

int CountNotSelected(const std::vector<int>& selection) {
  return static_cast<int>(std::count(selection.begin(), selection.end(), kNothingSelected));
}

// Ends the run when the last link operation failed.
void CheckLink() {
  if (TheCalculator->TimedOut != 0) ReportLinkError(TheCalculator->TimedOut);
}

void RunDirectory() {
  WriteLine("Getting Directory");
  EndLine();
  if (RunOptions->FileCount == 0) {
    OpenLink();
    TheCalculator->ReadDirectory();
    CheckLink();
    ShowCalcDirectory(ListingOrder(TheCalculator->CalcDir, TheCalculator->CalcDirLast));
    return;
  }

  CheckFilesExist();
  // Reading saved files needs the object's file operations but no link: the
  // object for the parallel cable touches no port.
  CreateCalculator('V', 0);
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const std::string_view name = FileArgAt(i).FileName.view();
    if (!FileExists(name)) {
      WriteLine("  File " + VisibleText(name) + " not found! ( Press any key to continue )");
      WaitForKey();
      ExitProgram(ExitCode::kFileMissing);
    }
    TheCalculator->OpenFile(name);
    if (TheCalculator->FileError != 0) ReportBadSavedFile();
    TheCalculator->CloseFile();
    ShowFileDirectory(ListingOrder(TheCalculator->FileDir, TheCalculator->FileDirLast));
    if (i < RunOptions->FileCount) {
      WriteLine("Press any key for next file.");
      WaitForKey();
    }
  }
}

// Fills SendList from the saved file's entries the file argument selects and
// lists their names; returns with Stats counting them, and how many names or
// numbers selected nothing.
int BuildSendList(const FileArg& arg) {
  Ti86Link& calc = *TheCalculator;
  WriteText("Preparing Send List : ");
  SendList->SendCount = 0;
  const std::vector<int> selection =
      ResolveSelection(arg, DirectoryUpTo(calc.FileDir, calc.FileDirLast));
  for (int j : selection) {
    if (j == kNothingSelected) continue;
    if (SendList->SendCount >= kMaxDirEntries) break;
    const DirEntry& entry = calc.FileDir[static_cast<std::size_t>(j)];
    Stats.bytesTotal += entry.Size;
    SendList->Entries[static_cast<std::size_t>(SendList->SendCount)] = entry;
    if (WhereX() > 72) EndLine();
    WriteText(VisibleText(entry.Name));
    WriteText(", ");
    SendList->SendCount += 1;
    Stats.varsTotal += 1;
  }
  WriteLine(std::to_string(SendList->SendCount) + " variables.");
  return CountNotSelected(selection);
}

void ReportRefusal(const DirEntry& entry, std::uint8_t code) {
  EndPartLine();
  std::string reason = code == kRefusedOutOfMemory
                           ? std::string("calculator out of memory")
                           : "calculator refused it ( code " + std::to_string(code) + " )";
  WriteLine("  Error : " + VisibleText(entry.Name) + " not sent, " + reason);
}

struct SendOutcome {
  int refused = 0;
  int not_selected = 0;
};

// Sends the selected entries of one saved file.
SendOutcome SendFile(const FileArg& arg) {
  Ti86Link& calc = *TheCalculator;
  const std::string_view name = arg.FileName.view();
  RequireSavedFile(name);
  TextMode80();
  ClrScr();
  EndLine();
  WriteLine("Sending Variable(s)...");
  EndLine();

  calc.ReadDirectory();
  CheckLink();
  calc.OpenFile(name);
  if (calc.FileError != 0) ReportBadSavedFile();
  if (calc.FileIsBackup) {
    RestoreBackup(arg);
    return {};
  }
  calc.Progress = ShowProgress;
  OpenProgress();

  SendOutcome outcome;
  outcome.not_selected = BuildSendList(arg);
  if (SendList->SendCount == 0) {
    WriteLine("Error : No valid variable names/dir entry numbers entered!");
    WaitForKey();
    calc.CloseFile();
    ExitProgram(ExitCode::kNotDone);
  }
  for (int n = 0; n < outcome.not_selected; ++n) {
    WriteLine("Error var name/number not found in file " + VisibleText(name));
  }

  for (int k = 0; k < SendList->SendCount; ++k) {
    DirEntry header;
    calc.ReadEntryHeaderAt(SendList->Entries[static_cast<std::size_t>(k)].Position, &header);
    if (calc.FileError != 0) ReportFileFailure("read from", name);
    ShowSendingLine(static_cast<std::uint16_t>(k));
    calc.SendEntry();
    if (calc.FileError != 0) ReportFileFailure("read from", name);
    if (calc.TimedOut != 0) ShowDataTimeout();
    if (calc.SendRefusal != 0) {
      ReportRefusal(header, calc.SendRefusal);
      ++outcome.refused;
      continue;
    }
    Stats.bytesDone += header.Size;
    Stats.varsDone += 1;
    ShowDoneLine();
  }
  CloseProgress();
  calc.CloseFile();
  return outcome;
}

void RunSend() {
  if (RunOptions->FileCount == 0) ReportFileNameNeeded("x all.86g");
  CheckFilesExist();
  OpenLink();
  int refused = 0;
  int not_selected = 0;
  for (int i = 1; i <= RunOptions->FileCount; ++i) {
    const SendOutcome outcome = SendFile(FileArgAt(i));
    refused += outcome.refused;
    not_selected += outcome.not_selected;
  }
  if (refused > 0) {
    EndPartLine();
    WriteLine("Error : " + std::to_string(refused) +
              " variable(s) not sent, refused by the calculator");
    ExitProgram(ExitCode::kRefused);
  }
  if (not_selected > 0) ExitProgram(ExitCode::kNotDone);
}

// True when the selection fits the compatible form: at most 64000 bytes of
// data, and entries whose total the 16-bit length field can hold.
bool FitsCompatibleFile(const std::vector<int>& selection) {
  const Ti86Link& calc = *TheCalculator;
  saved_file::StandardFormTally tally;
  for (int j : selection) {
    if (j == kNothingSelected) continue;
    const DirEntry& entry = calc.CalcDir[static_cast<std::size_t>(j)];
    tally.Add(entry.NameLength, entry.Size);
  }
  return tally.Fits();
}

// The file keeps every variable that arrived whole before the link failed;
// when none did, an earlier file of that name stays as it was.
[[noreturn]] void EndFailedReceive(std::string_view name) {
  KeepWholeEntries(name);
  ShowDataTimeout();
}

// Receives the selection of one file argument; returns how many names or
// numbers selected nothing.
int ReceiveFile(const FileArg& arg) {
  Ti86Link& calc = *TheCalculator;
  const std::string_view name = arg.FileName.view();
  TextMode80();
  ClrScr();
  EndLine();
  WriteLine("Getting Variables...");
  EndLine();

  calc.ReadDirectory();
  CheckLink();
  const std::vector<int> selection =
      ResolveOrderedSelection(arg, DirectoryUpTo(calc.CalcDir, calc.CalcDirLast));
  // Refused before the file is created, so a file of that name survives.
  if (RunOptions->Compatible && !FitsCompatibleFile(selection)) {
    WriteLine("Error : Attempting to receive more than 64k in compatible mode");
    ExitProgram(ExitCode::kNotDone);
  }
  const int not_selected = CountNotSelected(selection);
  if (not_selected > 0 && not_selected == static_cast<int>(selection.size())) {
    // Nothing to put in it: no file is made, and one of that name stays.
    for (int n = 0; n < not_selected; ++n) WriteLine("Error var name/number not found on calc");
    return not_selected;
  }
  calc.CreateFile(name);
  if (calc.FileError != 0) ReportFileFailure("create", name);
  calc.Progress = ShowProgress;
  OpenProgress();

  for (int j : selection) {
    if (j == kNothingSelected) continue;
    Stats.bytesTotal += calc.CalcDir[static_cast<std::size_t>(j)].Size;
    Stats.varsTotal += 1;
  }
  for (int j : selection) {
    if (j == kNothingSelected) {
      WriteLine("Error var name/number not found on calc");
      continue;
    }
    const DirEntry entry = calc.CalcDir[static_cast<std::size_t>(j)];
    ShowGettingLine(static_cast<std::uint16_t>(j));
    calc.ReceiveVariableToFile(entry);
    if (calc.FileError != 0) EndFailedWrite(name);
    if (calc.TimedOut != 0) EndFailedReceive(name);
    ShowDoneLine();
    Stats.bytesDone += entry.Size;
    Stats.varsDone += 1;
  }
  CloseProgress();
  calc.FinishFile();
  if (calc.FileError != 0) ReportFileFailure("write to", name);
  return not_selected;
}

void RunReceive() {
  if (RunOptions->FileCount == 0) {
    ReportFileNameNeeded(RunOptions->Compatible ? "rc all.86g" : "r all.86g");
  }
  for (int i = 1; i <= RunOptions->FileCount; ++i)
    RequireWritableName(FileArgAt(i).FileName.view());
  OpenLink();
  TheCalculator->FormatFlag = RunOptions->Compatible ? 1 : 0;
  int not_selected = 0;
  for (int i = 1; i <= RunOptions->FileCount; ++i) not_selected += ReceiveFile(FileArgAt(i));
  if (not_selected > 0) ExitProgram(ExitCode::kNotDone);
}

void RunScreen() {
  WriteLine("Getting screen");
  RequireWritableName(ParamStr(2));
  OpenLink();
  Ti86Link& calc = *TheCalculator;
  calc.ReceiveScreen();
  // Any link error, not only a time-out: a half-received screen is no picture.
  CheckLink();
  const std::string name = ParamStr(2);
  WriteLine("Saving screen to " + VisibleText(name));
  calc.FileError = 0;
  const bool png = IsPngFileName(name);
  if (png) {
    calc.SaveScreenPng(name);
  } else {
    calc.SaveScreenBitmap(name);
  }
  if (calc.FileError != 0) {
    WriteLine(std::string("  Error : cannot write the ") + (png ? "PNG" : "bitmap") + " to " +
              (name.empty() ? std::string("standard output") : "file " + VisibleText(name)) +
              NotAFileNote(name));
    ExitProgram(ExitCode::kFileFailed);
  }
}

}  // namespace

void RunCommand() {
  switch (RunOptions->Command) {
    case 'B':
      RunBackup();
      break;
    case 'D':
      RunDirectory();
      break;
    case 'X':
      RunSend();
      break;
    case 'R':
      RunReceive();
      break;
    case 'S':
      RunScreen();
      break;
    case 'M':
      RunManage();
      break;
    case 'V':
      RunView();
      break;
    default:
      break;
  }
}
