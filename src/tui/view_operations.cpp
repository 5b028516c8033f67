#include "tui/view_operations.h"

#include <cstdint>
#include <vector>

#include "calc/ti86_link.h"
#include "platform/dos.h"
#include "port/link_port.h"
#include "tui/copy_operations.h"
#include "tui/entry_text.h"
#include "tui/prompt_box.h"

namespace {

// As d names them.
constexpr const char* kPartNames[] = {"System data", "User data", "User data past 64 KB",
                                      "Variable table"};

bool ReadData(std::uint32_t count, std::vector<std::uint8_t>* data) {
  data->resize(count);
  std::uint32_t done = 0;
  return count == 0 ||
         (FileRead(TheCalculator->DataFile, data->data(), count, &done) && done == count);
}

bool OpenOrSay(std::string_view file) {
  Ti86Link& calc = *TheCalculator;
  calc.OpenFile(file);
  if (calc.FileError == 0) return true;
  ShowMessageBox("Error", {"  Error Opening file ( may be incorrect format )", std::string(file)});
  return false;
}

void CannotRead(std::string_view file) {
  TheCalculator->CloseFile();
  ShowMessageBox("Error", {"Cannot read from file " + std::string(file)});
}

// The open backup's parts, each with its bytes.
bool BackupLines(std::string_view file, std::vector<std::string>* lines) {
  Ti86Link& calc = *TheCalculator;
  lines->push_back(std::string(file) + " : a backup of the calculator's whole memory");
  for (int part = 0; part < 4; ++part) {
    if (!calc.BackupPartPresent(part)) continue;
    const std::uint16_t length = calc.BackupParts[static_cast<std::size_t>(part)];
    std::vector<std::uint8_t> data;
    const auto at = static_cast<std::uint32_t>(calc.BackupPartPos[static_cast<std::size_t>(part)]);
    if (!FileSeek(calc.DataFile, at) || !ReadData(length, &data)) {
      CannotRead(file);
      return false;
    }
    lines->emplace_back();
    lines->push_back(std::string(kPartNames[part]) + " : " + std::to_string(length) + " bytes");
    std::vector<std::string> hex = HexLines(data);
    lines->insert(lines->end(), hex.begin(), hex.end());
  }
  calc.CloseFile();
  return true;
}

// The entry at position of the open file.
bool EntryLinesAt(std::string_view file, std::int32_t position, std::vector<std::string>* lines) {
  Ti86Link& calc = *TheCalculator;
  DirEntry header;
  calc.ReadEntryHeaderAt(position, &header);
  std::uint8_t size[2];
  std::vector<std::uint8_t> data;
  std::uint32_t done = 0;
  if (calc.FileError != 0 || !FileRead(calc.DataFile, size, 2, &done) || done != 2 ||
      !ReadData(static_cast<std::uint32_t>(size[0] | (size[1] << 8)), &data)) {
    CannotRead(file);
    return false;
  }
  std::vector<std::string> text = EntryText(calc.Header.TypeId, calc.Header.Name.view(), data);
  lines->insert(lines->end(), text.begin(), text.end());
  return true;
}

}  // namespace

bool SavedEntryLines(std::string_view file, const PanelItem& entry,
                     std::vector<std::string>* lines) {
  if (!OpenOrSay(file)) return false;
  if (TheCalculator->FileIsBackup) return BackupLines(file, lines);
  if (!EntryLinesAt(file, entry.Position, lines)) return false;
  TheCalculator->CloseFile();
  return true;
}

bool SavedFileLines(std::string_view file, std::vector<std::string>* lines) {
  if (!OpenOrSay(file)) return false;
  Ti86Link& calc = *TheCalculator;
  if (calc.FileIsBackup) return BackupLines(file, lines);
  // The listing first: reading an entry moves the file's position.
  std::vector<std::int32_t> positions;
  for (int i = 0; i <= calc.FileDirLast; ++i) {
    positions.push_back(calc.FileDir[static_cast<std::size_t>(i)].Position);
  }
  lines->push_back(std::string(file) + " : " + std::to_string(positions.size()) +
                   (positions.size() == 1 ? " entry" : " entries") + ", comment " +
                   calc.Comment.str());
  for (std::int32_t position : positions) {
    lines->emplace_back();
    if (!EntryLinesAt(file, position, lines)) return false;
  }
  calc.CloseFile();
  return true;
}

bool CalcVariableLines(const PanelItem& variable, std::vector<std::string>* lines) {
  Ti86Link& calc = *TheCalculator;
  DirEntry entry;
  entry.Name = variable.Name;
  entry.NameLength = static_cast<std::uint8_t>(entry.Name.size());
  entry.TypeId = variable.TypeId;
  entry.Size = variable.Size;
  // Into memory only: no progress screen over the panels.
  const ProgressProc progress = calc.Progress;
  calc.Progress = nullptr;
  calc.ReceiveVariable(entry);
  calc.Progress = progress;
  if (calc.TimedOut != 0) {
    ShowLinkFailure(calc.TimedOut);
    return false;
  }
  const std::span<const std::uint8_t> data(TransferBuffer, calc.Header.Size);
  *lines = EntryText(calc.Header.TypeId, calc.Header.Name.view(), data);
  return true;
}
