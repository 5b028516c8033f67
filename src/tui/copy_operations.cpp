/*
 * Moves variables between the calculator and saved files, captures the calculator's screen, and
 * turns directories into panel items. The work goes through the one TheCalculator object, whose
 * FileError, TimedOut and SendRefusal are tested after the calls that can fail, while Stats
 * carries the totals for the progress screen. Both copies from the calculator share ReceiveInto;
 * adding to an existing file receives into a temporary file first and then writes a merged plan.
 * The result goes back as a CopyOutcome, whose message may report a partial copy even when Ok is
 * false.
 */
#include "tui/copy_operations.h"

#include <algorithm>

#include "calc/saved_file_format.h"
#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/directory_tables.h"
#include "display/progress_screen.h"
#include "front/command_line.h"
#include "front/manage.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "tui/prompt_box.h"

namespace {

// The one SendRefusal code that ReportRefusal puts into words; others are shown by number.
constexpr std::uint8_t kRefusedOutOfMemory = 0x03;

// Transfers draw on the DOS page, whatever the terminal's size.
void OpenTransferScreen(std::string_view heading) {
  FollowTerminalSize(false);
  TextMode80();
  ClrScr();
  EndLine();
  WriteLine(heading);
  EndLine();
}

// Adds a plain "s" unless n is 1: "0 variables", "1 variable", "2 variables".
std::string Count(int n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

CopyOutcome Failed(std::string message) { return {false, std::move(message)}; }

// A backup's one entry is the calculator's whole memory: nothing to copy
// into or out of it here.
CopyOutcome RefuseBackup(std::string_view file) {
  ShowBackupRefusal(file);
  return Failed("Nothing copied: " + std::string(file) + " is a backup");
}

// The index of the variable in the directory just read, -1 when it is gone.
int FindInCalcDir(const PanelItem& item) {
  // Name and type must both match, since a variable of the same name but another type is not the
  // one picked. CalcDirLast is the index of the last entry, not a count, hence the <= in the loop.
  const Ti86Link& calc = *TheCalculator;
  for (int i = 0; i <= calc.CalcDirLast; ++i) {
    const DirEntry& entry = calc.CalcDir[static_cast<std::size_t>(i)];
    if (entry.Name.view() == item.Name && entry.TypeId == item.TypeId) return i;
  }
  return -1;
}

// Receives the variables into target through the progress screen; returns
// how many arrived whole, or -1 when the file could not be written. The file
// holds those that arrived, or is not made at all when none did.
int ReceiveInto(const std::vector<PanelItem>& picked, std::string_view target) {
  Ti86Link& calc = *TheCalculator;
  OpenTransferScreen("Getting Variables...");
  // The directory is read again and the picks are looked up in it, so the selection holds indexes
  // into this CalcDir and does not rely on the Index the items carry. A link failure here returns
  // before any file is created.
  calc.ReadDirectory();
  if (calc.TimedOut != 0) {
    ShowLinkFailure(calc.TimedOut);
    return 0;
  }
  std::vector<int> selection;
  int missing = 0;
  for (const PanelItem& item : picked) {
    const int j = FindInCalcDir(item);
    if (j < 0) {
      // A variable that is gone does not stop the others. With three picked and one gone, two are
      // received, and the callers set Ok to false because 2 is not 3.
      ++missing;
    } else {
      selection.push_back(j);
    }
  }
  // The form is settled before the file is created, from the name lengths and sizes of the picked
  // items.
  calc.FormatFlag = FitsStandardFile(picked) ? 1 : 0;
  calc.CreateFile(target);
  if (calc.FileError != 0) {
    ShowMessageBox("Error", {"Cannot create file " + std::string(target)});
    return -1;
  }
  calc.Progress = ShowProgress;
  OpenProgress();
  for (int j : selection) {
    Stats.bytesTotal += calc.CalcDir[static_cast<std::size_t>(j)].Size;
    Stats.varsTotal += 1;
  }
  for (int i = 0; i < missing; ++i) WriteLine("Error var name/number not found on calc");
  for (int j : selection) {
    // A copy of the entry, so the size added to the tally below is the one the transfer started
    // with.
    const DirEntry entry = calc.CalcDir[static_cast<std::size_t>(j)];
    ShowGettingLine(static_cast<std::uint16_t>(j));
    calc.ReceiveVariableToFile(entry);
    // A file error is tested before a link failure and discards the whole file, including
    // variables already received; a link failure keeps those that arrived.
    if (calc.FileError != 0) {
      CloseProgress();
      calc.DiscardFile();
      ShowMessageBox("Error", {"Cannot write to file " + std::string(target)});
      return -1;
    }
    if (calc.TimedOut != 0) {
      // The code is saved first, so that the box shows the failure of this transfer whatever
      // closing the screen and the file does to TimedOut.
      const std::uint8_t timed_out = calc.TimedOut;
      CloseProgress();
      if (Stats.varsDone == 0) {
        // Nothing arrived: no file, and an earlier one of that name as it was.
        calc.DiscardFile();
      } else {
        calc.FinishFile();
      }
      ShowLinkFailure(timed_out);
      // FinishFile can fail too, so the partial count is returned only when the file was completed
      // without an error.
      return calc.FileError == 0 ? Stats.varsDone : -1;
    }
    ShowDoneLine();
    Stats.bytesDone += entry.Size;
    Stats.varsDone += 1;
  }
  CloseProgress();
  calc.FinishFile();
  if (calc.FileError != 0) {
    ShowMessageBox("Error", {"Cannot write to file " + std::string(target)});
    return -1;
  }
  return Stats.varsDone;
}

// Words one refusal and puts it both on the progress screen and into lines, which the caller shows
// in a box at the end. A line already begun on the screen is ended first.
void ReportRefusal(const DirEntry& entry, std::uint8_t code, std::vector<std::string>* lines) {
  const std::string reason = code == kRefusedOutOfMemory
                                 ? std::string("calculator out of memory")
                                 : "calculator refused it ( code " + std::to_string(code) + " )";
  const std::string line = entry.Name.str() + " not sent, " + reason;
  if (WhereX() > 1) EndLine();
  WriteLine("  Error : " + line);
  lines->push_back(line);
}

}  // namespace

bool FitsStandardFile(const std::vector<PanelItem>& picked) {
  saved_file::StandardFormTally tally;
  // Only the name's length and the data size enter the tally; the type plays no part.
  for (const PanelItem& item : picked) {
    tally.Add(static_cast<std::uint32_t>(item.Name.size()), item.Size);
  }
  return tally.Fits();
}

void ShowLinkFailure(std::uint8_t timed_out) {
  if (timed_out == kLinkTimedOut) {
    std::vector<std::string> lines(kDataTimeoutLines.begin(), kDataTimeoutLines.end());
    ShowMessageBox("Link failure", lines);
  } else {
    ShowMessageBox("Link failure",
                   {"  Error in Linking ( Undefined Error )," + std::to_string(timed_out)});
  }
}

void ShowBackupRefusal(std::string_view file) {
  ShowMessageBox("Backup", {std::string(file) + " is a backup: it holds the calculator's whole",
                            "memory and is restored whole: kavik-ti x " + std::string(file)});
}

CopyOutcome CopyCalcToNewFile(const std::vector<PanelItem>& picked, std::string_view target) {
  const int received = ReceiveInto(picked, target);
  // Covers both 0, nothing received, and -1, the file could not be written.
  if (received <= 0) return Failed("Nothing copied to " + std::string(target));
  const int asked = static_cast<int>(picked.size());
  return {received == asked, Count(received, "variable") + " copied to " + std::string(target)};
}

// Merges in two stages: the variables are received into a temporary file, then the old entries and
// the new ones are written to the file as one plan. Until WritePlan runs, the user's file is only
// read, so a failed transfer leaves it alone.
CopyOutcome CopyCalcIntoFile(const std::vector<PanelItem>& picked, std::string_view file) {
  // The file as it is: its entries, form and comment.
  EntryPlan plan;
  std::vector<PlannedEntry> existing;
  const std::uint8_t error = ReadSource(file, &plan, &existing);
  if (error == kFileIsBackup) return RefuseBackup(file);
  if (error != kFileOk) {
    ShowMessageBox("Error", {"  Error Opening file ( may be incorrect format )"});
    return Failed("Nothing copied to " + std::string(file));
  }
  // Form and comment are taken now because ReceiveInto sets FormatFlag for the temporary file on
  // the same calculator object.
  const bool standard = TheCalculator->FormatFlag != 0;
  const std::string comment = TheCalculator->Comment.str();

  // The variables arrive in a file of their own first, named so that no file
  // of the user's is overwritten.
  std::string arrived = std::string(file) + ".new";
  // For a file "sums" the names tried are "sums.new", "sums.new1", "sums.new2" and so on, until
  // one is free.
  for (int n = 1; FileExists(arrived); ++n)
    arrived = std::string(file) + ".new" + std::to_string(n);
  const int received = ReceiveInto(picked, arrived);
  std::vector<PlannedEntry> added;
  // A partial arrival is still merged; the result then has Ok false because fewer came than were
  // picked.
  if (received <= 0 || ReadSource(arrived, &plan, &added) != kFileOk) {
    FileErase(arrived);
    return Failed("Nothing copied to " + std::string(file));
  }
  // An entry of a name that arrived gives way to the new one, at the end.
  for (const PlannedEntry& entry : existing) {
    // Names alone are compared, not types. With A, B, C in the file and B, D arriving, the entries
    // are appended as A, C, B, D.
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const PlannedEntry& a) {
      return a.Entry.Name == entry.Entry.Name.view();
    });
    if (!replaced) plan.Entries.push_back(entry);
  }
  plan.Entries.insert(plan.Entries.end(), added.begin(), added.end());
  // The file stays in the standard form only if it had it and the merged entries still fit; a file
  // in the other form is not turned into a standard one. The temporary file is erased whether or
  // not this write succeeds.
  const ManageResult written =
      WritePlan(file, true, standard && FitsStandardForm(plan.Entries), comment, plan);
  FileErase(arrived);
  if (written.Error != kFileOk) {
    ShowMessageBox("Error",
                   {"Cannot write to file " + std::string(file), "The file is as it was before."});
    return Failed("Nothing copied to " + std::string(file));
  }
  return {received == static_cast<int>(picked.size()),
          Count(received, "variable") + " copied to " + std::string(file)};
}

CopyOutcome CopyFileToCalc(std::string_view file, const std::vector<PanelItem>& entries) {
  Ti86Link& calc = *TheCalculator;
  // The file is looked at before the transfer screen: a file that cannot be
  // sent is refused over the panels.
  calc.OpenFile(file);
  if (calc.FileError != 0) {
    ShowMessageBox("Error",
                   {"  Error Opening file ( may be incorrect format )", std::string(file)});
    return Failed("Nothing sent from " + std::string(file));
  }
  if (calc.FileIsBackup) {
    calc.CloseFile();
    return RefuseBackup(file);
  }
  OpenTransferScreen("Sending Variable(s)...");
  calc.Progress = ShowProgress;
  OpenProgress();

  WriteText("Preparing Send List : ");
  SendList->SendCount = 0;
  // The list follows the order of the file, not the order of the picks, and stops at
  // kMaxDirEntries.
  for (int i = 0; i <= calc.FileDirLast && SendList->SendCount < kMaxDirEntries; ++i) {
    const DirEntry& entry = calc.FileDir[static_cast<std::size_t>(i)];
    const bool wanted =
        entries.empty() || std::any_of(entries.begin(), entries.end(), [&](const PanelItem& item) {
          // Position identifies an entry within this file, so entries must come from a listing of
          // the same file.
          return item.Position == entry.Position;
        });
    if (!wanted) continue;
    Stats.bytesTotal += entry.Size;
    Stats.varsTotal += 1;
    SendList->Entries[static_cast<std::size_t>(SendList->SendCount)] = entry;
    SendList->SendCount += 1;
    // A name starts at column 72 at the latest, which leaves nine of the 80 columns for it and the
    // comma.
    if (WhereX() > 72) EndLine();
    WriteText(entry.Name.view());
    WriteText(", ");
  }
  WriteLine(std::to_string(SendList->SendCount) + " variables.");

  std::vector<std::string> refusals;
  int sent = 0;
  for (int k = 0; k < SendList->SendCount; ++k) {
    DirEntry header;
    calc.ReadEntryHeaderAt(SendList->Entries[static_cast<std::size_t>(k)].Position, &header);
    // SendEntry runs only after its header was read. The test below therefore catches an error
    // from either step.
    if (calc.FileError == 0) {
      ShowSendingLine(static_cast<std::uint16_t>(k));
      calc.SendEntry();
    }
    if (calc.FileError != 0) {
      CloseProgress();
      calc.CloseFile();
      ShowMessageBox("Error", {"Cannot read from file " + std::string(file)});
      return Failed(Count(sent, "variable") + " sent from " + std::string(file));
    }
    if (calc.TimedOut != 0) {
      const std::uint8_t timed_out = calc.TimedOut;
      CloseProgress();
      calc.CloseFile();
      ShowLinkFailure(timed_out);
      return Failed(Count(sent, "variable") + " sent from " + std::string(file));
    }
    // A refusal concerns this entry alone: it is noted, left out of the done counts, and the next
    // entry is tried. Read errors and link failures end the transfer instead.
    if (calc.SendRefusal != 0) {
      ReportRefusal(header, calc.SendRefusal, &refusals);
      continue;
    }
    Stats.bytesDone += header.Size;
    Stats.varsDone += 1;
    ++sent;
    ShowDoneLine();
  }
  CloseProgress();
  calc.CloseFile();
  if (!refusals.empty()) ShowMessageBox("Refused by the calculator", refusals);
  return {refusals.empty(), Count(sent, "variable") + " sent from " + std::string(file)};
}

CopyOutcome CaptureScreen(std::string_view target) {
  Ti86Link& calc = *TheCalculator;
  calc.ReceiveScreen();
  if (calc.TimedOut != 0) {
    ShowLinkFailure(calc.TimedOut);
    return Failed("No screen captured");
  }
  // Cleared so that an error left by an earlier file operation is not taken for a failure of this
  // save.
  calc.FileError = 0;
  // As s does: a name ending in .png gets a PNG, any other a bitmap.
  const bool png = IsPngFileName(target);
  if (png) {
    calc.SaveScreenPng(target);
  } else {
    calc.SaveScreenBitmap(target);
  }
  if (calc.FileError != 0) {
    ShowMessageBox("Error", {std::string("Cannot write the ") + (png ? "PNG" : "bitmap") +
                             " to file " + std::string(target)});
    return Failed("No screen captured");
  }
  return {true, "Screen saved to " + std::string(target)};
}

bool ListSavedFile(std::string_view file, std::vector<PanelItem>* entries, bool* backup) {
  Ti86Link& calc = *TheCalculator;
  // Emptied first, so a file that cannot be opened leaves no old entries behind; backup is not set
  // in that case.
  entries->clear();
  calc.OpenFile(file);
  if (calc.FileError != 0) return false;
  // The directory is read out after the file is closed, so CloseFile has to leave FileDir,
  // FileDirLast and FileIsBackup in place.
  calc.CloseFile();
  *backup = calc.FileIsBackup;
  for (int i = 0; i <= calc.FileDirLast; ++i) {
    entries->push_back(ItemOf(calc.FileDir[static_cast<std::size_t>(i)], i));
  }
  return true;
}

// Name and TypeId let FindInCalcDir find the variable again, and Position lets CopyFileToCalc pick
// the entry, so these must be carried over unchanged.
PanelItem ItemOf(const DirEntry& entry, int index) {
  PanelItem item;
  item.Name = entry.Name.str();
  item.TypeId = entry.TypeId;
  item.Size = entry.Size;
  item.Position = entry.Position;
  item.Index = index;
  return item;
}
