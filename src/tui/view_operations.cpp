#include "tui/view_operations.h"

#include <cstdint>
#include <vector>

#include "calc/ti86_link.h"
#include "data/variable_types.h"
#include "data/viewer.h"
#include "front/manage.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "port/link_port.h"
#include "tui/copy_operations.h"
#include "tui/prompt_box.h"

namespace {

// As d names them.
constexpr const char* kPartNames[] = {"System data", "User data", "User data past 64 KB",
                                      "Variable table"};

// An entry as v shows it, at the viewer's width.
std::vector<std::string> EntryText(std::uint8_t type, std::string_view name,
                                   std::span<const std::uint8_t> data) {
  return ViewEntry(type, name, data, ScreenColumns() - 2);
}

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
    const std::vector<std::string> text = EntryText(kTypeBackup, kPartNames[part], data);
    lines->insert(lines->end(), text.begin(), text.end());
  }
  calc.CloseFile();
  return true;
}

// The lines of the listed entry of the file open as file.
bool AddEntryLines(std::string_view name, FileHandle file, const PlannedEntry& entry,
                   std::vector<std::string>* lines) {
  std::vector<std::uint8_t> data;
  if (file == kNoFile || !ReadEntryData(file, entry, &data)) {
    ShowMessageBox("Error", {"Cannot read from file " + std::string(name)});
    return false;
  }
  std::vector<std::string> text = EntryText(entry.Entry.TypeId, entry.Entry.Name.view(), data);
  lines->insert(lines->end(), text.begin(), text.end());
  return true;
}

// The entries of a saved file as m reads them; a backup has its parts.
// index -1: every entry.
bool SavedLines(std::string_view name, int index, std::vector<std::string>* lines) {
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  const std::uint8_t error = ReadSource(name, &plan, &listed);
  if (error == kFileIsBackup) return OpenOrSay(name) && BackupLines(name, lines);
  if (error != kFileOk) {
    ShowMessageBox("Error",
                   {"  Error Opening file ( may be incorrect format )", std::string(name)});
    return false;
  }
  if (index < 0) {
    lines->push_back(std::string(name) + " : " + std::to_string(listed.size()) +
                     (listed.size() == 1 ? " entry" : " entries") + ", comment " +
                     TheCalculator->Comment.str());
  } else if (static_cast<std::size_t>(index) >= listed.size()) {
    ShowMessageBox("Error", {"Cannot read from file " + std::string(name)});
    return false;
  }
  const FileHandle file = FileOpen(name, FileMode::kRead);
  bool read = true;
  for (std::size_t i = 0; i < listed.size() && read; ++i) {
    if (index >= 0 && static_cast<std::size_t>(index) != i) continue;
    if (index < 0) lines->emplace_back();
    read = AddEntryLines(name, file, listed[i], lines);
  }
  if (file != kNoFile) FileClose(file);
  return read;
}

}  // namespace

bool SavedEntryLines(std::string_view file, const PanelItem& entry,
                     std::vector<std::string>* lines) {
  return SavedLines(file, entry.Index, lines);
}

bool SavedFileLines(std::string_view file, std::vector<std::string>* lines) {
  return SavedLines(file, -1, lines);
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
