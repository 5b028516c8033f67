#include "front/backup_command.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "calc/saved_file_format.h"
#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/directory_tables.h"
#include "display/progress_screen.h"
#include "front/exit_program.h"
#include "front/file_checks.h"
#include "front/file_name_needed.h"
#include "front/open_link.h"
#include "front/receive_end.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/visible_text.h"
#include "port/break_key.h"

namespace {

// How long the program waits for the calculator's user.
constexpr std::uint32_t kWaitSeconds = 120;
// 120 s in timer ticks of 65536 / 1193182 s.
constexpr std::uint32_t kWaitTicks = kWaitSeconds * 1193182 / 65536;
// Between two looks at the lines while nothing happens.
constexpr std::uint32_t kWaitPollMs = 1;

// The lines of a backup's parts on the progress screen.
constexpr const char* kPartNames[saved_file::kBackupPartCount] = {"SysData", "UserData", "UserHigh",
                                                                  "VarTable"};

enum class WaitEnd { kStarted, kKey, kTimedOut, kBreak };

// The line that says how the wait ends.
void WriteWaitEnd() {
  if (KeyboardInteractive()) {
    WriteLine("Waiting up to " + std::to_string(kWaitSeconds) +
              " seconds; press any key to stop waiting.");
  } else {
    WriteLine("Waiting up to " + std::to_string(kWaitSeconds) + " seconds.");
  }
}

// Waits until the calculator starts to send, a key is pressed at a terminal
// (only there: without one a key is always waiting), or the time is up.
WaitEnd WaitForCalculator() {
  const bool keys = KeyboardInteractive();
  const std::uint32_t start = BiosTickCount();
  for (;;) {
    // A break ends the wait at once, as it ends any wait on the link.
    if (BreakRequested) return WaitEnd::kBreak;
    if (TheCalculator->ByteStarted()) return WaitEnd::kStarted;
    if (keys && KeyPressed()) {
      // A stop signal taken meanwhile leaves a key always waiting, and is a
      // break, not a key.
      while (!BreakRequested && KeyPressed()) ReadKey();
      return BreakRequested ? WaitEnd::kBreak : WaitEnd::kKey;
    }
    const std::uint32_t now = BiosTickCount();
    const std::uint32_t elapsed = now >= start ? now - start : now + kTicksPerDay - start;
    if (elapsed > kWaitTicks) return WaitEnd::kTimedOut;
    PauseMs(kWaitPollMs);
  }
}

void CheckLink() {
  if (TheCalculator->TimedOut != 0) ReportLinkError(TheCalculator->TimedOut);
}

void StartProgressScreen(std::string_view title) {
  TextMode80();
  ClrScr();
  EndLine();
  WriteLine(title);
  EndLine();
  TheCalculator->Progress = ShowProgress;
  OpenProgress();
}

// A part's line on the progress screen, through a CalcDir slot the backup does
// not otherwise use.
DirEntry PartEntry(int part) {
  DirEntry entry;
  entry.Name = kPartNames[part];
  entry.NameLength = static_cast<std::uint8_t>(entry.Name.size());
  entry.TypeId = saved_file::kBackupType;
  entry.Size = TheCalculator->BackupParts[static_cast<std::size_t>(part)];
  return entry;
}

void CountParts() {
  const Ti86Link& calc = *TheCalculator;
  for (int part = 0; part < saved_file::kBackupPartCount; ++part) {
    if (!calc.BackupPartPresent(part)) continue;
    Stats.varsTotal += 1;
    Stats.bytesTotal += calc.BackupParts[static_cast<std::size_t>(part)];
  }
}

void ReceiveBackup(std::string_view name) {
  Ti86Link& calc = *TheCalculator;
  calc.CreateBackupFile(name);
  if (calc.FileError != 0) {
    // The calculator's user is told the transfer ended.
    calc.RefuseIncoming();
    ReportFileFailure("create", name);
  }
  calc.AcceptIncoming();
  if (calc.TimedOut != 0) {
    calc.AbandonBackupFile();
    ReportLinkError(calc.TimedOut);
  }
  StartProgressScreen("Getting Backup...");
  CountParts();
  for (int part = 0; part < saved_file::kBackupPartCount; ++part) {
    if (!calc.BackupPartPresent(part)) continue;
    calc.CalcDir[static_cast<std::size_t>(part)] = PartEntry(part);
    ShowGettingLine(static_cast<std::uint16_t>(part));
    calc.ReceiveBackupPart(part);
    if (calc.FileError != 0) {
      calc.AbandonBackupFile();
      ReportFileFailure("write to", name);
    }
    if (calc.TimedOut != 0) {
      // Nothing of a backup cut short is kept; an earlier file stays.
      calc.AbandonBackupFile();
      ReportLinkError(calc.TimedOut);
    }
    ShowDoneLine();
    Stats.bytesDone += calc.BackupParts[static_cast<std::size_t>(part)];
    Stats.varsDone += 1;
  }
  CloseProgress();
  calc.FinishBackupFile();
  if (calc.FileError != 0) ReportFileFailure("write to", name);
  EndPartLine();
  WriteLine("Backup of " + std::to_string(calc.BackupBytes()) + " bytes saved to " +
            VisibleText(name));
}

// The file keeps every variable that arrived whole before the link failed;
// when none did, an earlier file of that name stays as it was.
[[noreturn]] void EndFailedReceive(std::string_view name) {
  const std::uint8_t failure = TheCalculator->TimedOut;
  KeepWholeEntries(name);
  ReportLinkError(failure);
}

void ReceiveSentVariables(std::string_view name) {
  Ti86Link& calc = *TheCalculator;
  calc.FormatFlag = 0;
  calc.CreateFile(name);
  if (calc.FileError != 0) {
    calc.RefuseIncoming();
    ReportFileFailure("create", name);
  }
  StartProgressScreen("Getting Variables...");
  for (;;) {
    // The lines need a CalcDir entry; past the table's end the last is reused.
    const std::uint16_t slot = static_cast<std::uint16_t>(
        Stats.varsDone < kMaxDirEntries ? Stats.varsDone : kMaxDirEntries - 1);
    calc.CalcDir[slot] = calc.Header;
    Stats.varsTotal += 1;
    Stats.bytesTotal += calc.Header.Size;
    ShowGettingLine(slot);
    calc.ReceiveIncomingVariableToFile();
    if (calc.FileError != 0) EndFailedWrite(name);
    if (calc.TimedOut != 0) EndFailedReceive(name);
    ShowDoneLine();
    Stats.bytesDone += calc.Header.Size;
    Stats.varsDone += 1;

    calc.ReceiveIncomingPacket();
    if (calc.TimedOut == 0 && calc.IncomingBackup) calc.TimedOut = kLinkUnexpectedPacket;
    if (calc.TimedOut != 0) EndFailedReceive(name);
    if (calc.IncomingCommand == kCmdEot) break;
  }
  calc.AcknowledgeEot();
  CloseProgress();
  calc.FinishFile();
  if (calc.FileError != 0) ReportFileFailure("write to", name);
}

// The calculator's user confirms a restore first; the program waits as b does.
void WaitForAnswer() {
  WriteLine("Waiting for the calculator: confirm the restore on the TI-86; it replaces");
  WriteLine("  the calculator's whole memory.");
  WriteWaitEnd();
  switch (WaitForCalculator()) {
    case WaitEnd::kStarted:
      break;
    case WaitEnd::kBreak:
      CloseProgress();
      ShowDataTimeout();
    case WaitEnd::kKey:
      CloseProgress();
      WriteLine("Stopped waiting: the backup was not sent.");
      ExitProgram(ExitCode::kNotDone);
    case WaitEnd::kTimedOut:
      CloseProgress();
      WriteLine("Error : the calculator did not answer within " + std::to_string(kWaitSeconds) +
                " seconds; the backup was not sent.");
      ExitProgram(ExitCode::kLinkFailed);
  }
}

// The parts after the calculator's CTS, each a line on the progress screen.
void SendParts(const FileArg& arg) {
  Ti86Link& calc = *TheCalculator;
  for (int part = 0; part < saved_file::kBackupPartCount; ++part) {
    if (!calc.BackupPartPresent(part)) continue;
    SendList->Entries[static_cast<std::size_t>(SendList->SendCount)] = PartEntry(part);
    ShowSendingLine(static_cast<std::uint16_t>(SendList->SendCount));
    SendList->SendCount += 1;
    calc.SendBackupPart(part);
    if (calc.FileError != 0) ReportFileFailure("read from", arg.FileName.view());
    if (calc.TimedOut != 0) ReportLinkError(calc.TimedOut);
    ShowDoneLine();
    Stats.bytesDone += calc.BackupParts[static_cast<std::size_t>(part)];
    Stats.varsDone += 1;
  }
}

}  // namespace

void RunBackup() {
  WriteLine("Getting Backup?");
  if (RunOptions->FileCount == 0) ReportFileNameNeeded("b mine.86b");
  const std::string name = RunOptions->FileArgs[1]->FileName.str();
  RequireWritableName(name);
  OpenLink();

  WriteLine("Waiting for the calculator. On the TI-86 press LINK, then SEND, then");
  WriteLine("  BCKUP to send a backup of its whole memory, or");
  WriteLine("  a kind of variable, select the variables and press XMIT.");
  WriteWaitEnd();
  switch (WaitForCalculator()) {
    case WaitEnd::kStarted:
      break;
    case WaitEnd::kBreak:
      ShowDataTimeout();
    case WaitEnd::kKey:
      WriteLine("Stopped waiting: nothing was received.");
      ExitProgram(ExitCode::kNotDone);
    case WaitEnd::kTimedOut:
      WriteLine("Error : nothing came from the calculator within " + std::to_string(kWaitSeconds) +
                " seconds.");
      ExitProgram(ExitCode::kLinkFailed);
  }

  Ti86Link& calc = *TheCalculator;
  calc.ReceiveIncomingPacket();
  CheckLink();
  if (calc.IncomingCommand == kCmdEot) {
    calc.AcknowledgeEot();
    WriteLine("The calculator ended the transfer without sending anything.");
    ExitProgram(ExitCode::kNotDone);
  }
  if (calc.IncomingBackup) {
    ReceiveBackup(name);
  } else {
    ReceiveSentVariables(name);
  }
}

void RestoreBackup(const FileArg& arg) {
  Ti86Link& calc = *TheCalculator;
  // The backup goes whole; the names cannot pick from it.
  if (arg.NameCount > 0 || !arg.TypeGroups.empty()) {
    WriteLine("Backups cannot have variable names! They are ignored.");
  }
  calc.Progress = ShowProgress;
  OpenProgress();
  CountParts();

  calc.SendBackupHeader();
  CheckLink();
  if (calc.SendRefusal == 0) {
    WaitForAnswer();
    calc.ReceiveBackupAnswer();
    CheckLink();
  }
  if (calc.SendRefusal != 0) {
    CloseProgress();
    WriteLine("Error : the calculator refused the backup ( code " +
              std::to_string(calc.SendRefusal) + " ); its memory is unchanged.");
    ExitProgram(ExitCode::kRefused);
  }

  SendList->SendCount = 0;
  SendParts(arg);
  CloseProgress();
  calc.CloseFile();
}
