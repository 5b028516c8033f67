#include "display/directory_tables.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "calc/dir_entry.h"
#include "calc/ti86_link.h"
#include "display/number_field.h"
#include "display/wait_for_key.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"
#include "port/break_key.h"
#include "port/exit_cleanup.h"
#include "support/short_string.h"

namespace {

constexpr std::string_view kRule = "------+-----------------+------------+----------------+";
constexpr std::string_view kHeader = "Entry |       Name      |    Size    |     Type       |";
constexpr std::string_view kPagePrompt = "Press any key to continue. ----------+----------------+";
// Entry lines on one page; the next one would push the header off a 25-row
// screen.
constexpr std::uint8_t kPageEnd = 20;

// text right-aligned in width columns; never cut.
String255 RightAligned(std::string_view text, std::size_t width) {
  String255 field;
  for (std::size_t n = text.size(); n < width; ++n) field.PushBack(' ');
  field.Append(text);
  return field;
}

void WriteEntryLine(int number, const DirEntry& entry) {
  WriteText(NumberField(number, 5, 0));
  WriteText(" | ");
  WriteText(RightAligned(VisibleText(entry.Name), 15));
  WriteText(" |");
  WriteText(NumberField(entry.Size, 10, 0));
  WriteText("b |");
  WriteText(RightAligned(TheCalculator->TypeName(entry.TypeId), 15));
  WriteText(" |");
  EndLine();
}

void WriteTableHead() {
  WriteLine(kRule);
  WriteLine(kHeader);
  WriteLine(kRule);
}

void WriteEntries(const std::array<DirEntry, kMaxDirEntries>& entries, std::int16_t last,
                  std::span<const int> rows) {
  const int end = std::min<int>(last, kMaxDirEntries - 1);
  const std::size_t count =
      rows.empty() ? static_cast<std::size_t>(std::max(end + 1, 0)) : rows.size();
  std::uint8_t page_line = 1;
  for (std::size_t k = 0; k < count; ++k) {
    const int i = rows.empty() ? static_cast<int>(k) : rows[k];
    if (i < 0 || i > end) continue;
    WriteEntryLine(i, entries[static_cast<std::size_t>(i)]);
    ++page_line;
    if (page_line == kPageEnd) {
      WriteText(kPagePrompt);
      WaitForKey();
      EndLine();
      page_line = 1;
    }
  }
}

// A backup is one entry whose size may pass 64 KB, with its parts below the
// table.
void WriteBackupEntry() {
  const Ti86Link& calc = *TheCalculator;
  WriteText(NumberField(0, 5, 0));
  WriteText(" | ");
  WriteText(RightAligned("", 15));
  WriteText(" |");
  WriteText(NumberField(calc.BackupBytes(), 10, 0));
  WriteText("b |");
  WriteText(RightAligned(TheCalculator->TypeName(calc.FileDir[0].TypeId), 15));
  WriteText(" |");
  EndLine();
  WriteLine(kRule);
  static constexpr std::string_view kParts[] = {
      "  System data          :", "  User data            :", "  User data past 64 KB :",
      "  Variable table       :"};
  for (std::size_t i = 0; i < calc.BackupParts.size(); ++i) {
    WriteText(kParts[i]);
    WriteText(NumberField(calc.BackupParts[i], 7, 0));
    WriteText("b");
    EndLine();
  }
}

void WriteEntryCount(std::int16_t last) {
  WriteText("Entries in directory = ");
  WriteText(std::to_string(last + 1));
  EndLine();
}

}  // namespace

void ShowCalcDirectory(std::span<const int> rows) {
  WriteEntryCount(TheCalculator->CalcDirLast);
  WriteTableHead();
  WriteEntries(TheCalculator->CalcDir, TheCalculator->CalcDirLast, rows);
  WriteLine(kRule);
  EndLine();
  WriteText("Calc Mem free = ");
  WriteText(std::to_string(TheCalculator->FreeMemory));
  EndLine();
}

void ShowFileDirectory(std::span<const int> rows) {
  WriteText("Comment = ");
  WriteText(VisibleText(TheCalculator->Comment));
  EndLine();
  WriteEntryCount(TheCalculator->FileDirLast);
  WriteTableHead();
  if (TheCalculator->FileIsBackup) {
    WriteBackupEntry();
    return;
  }
  WriteEntries(TheCalculator->FileDir, TheCalculator->FileDirLast, rows);
  WriteLine(kRule);
}

void ShowDataTimeout() {
  EndLine();
  if (BreakRequested) {
    // The user stopped the run: nothing is wrong with the cable.
    WriteLine("  Linking interrupted");
    ExitCleanup();
    Terminate(ExitCode::kLinkFailed);
  }
  for (std::string_view line : kDataTimeoutLines) WriteLine(line);
  ExitCleanup();
  Terminate(ExitCode::kLinkFailed);
}
