#include "tui/full_screen.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "calc/ti86_link.h"
#include "display/screen_cells.h"
#include "front/command_line.h"
#include "front/manage.h"
#include "front/open_link.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/version.h"
#include "tui/copy_operations.h"
#include "tui/panel.h"
#include "tui/prompt_box.h"

namespace {

constexpr std::uint8_t kTitleAttr = 0x30;
constexpr std::uint8_t kKeyNumberAttr = 0x07;
constexpr std::uint8_t kKeyLabelAttr = 0x30;
constexpr int kRightLeft = 40;

struct ModeState {
  Panel Calc;
  Panel Files;
  bool FilesActive = false;
  bool CalcRead = false;
  std::uint32_t FreeMemory = 0;
  std::string Opened;  // the saved file whose entries the right panel shows
  std::string Comment;
  std::string Status;  // the last operation's outcome, in the title row
};

ModeState State;

bool IsSavedFileName(std::string_view name) {
  // name.86 and one more character, in either case.
  if (name.size() < 5) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && tail[1] == '8' && tail[2] == '6' &&
         std::isalnum(static_cast<unsigned char>(tail[3])) != 0;
}

void ReadCalc() {
  Ti86Link& calc = *TheCalculator;
  calc.ReadDirectory();
  State.Calc.Items.clear();
  State.CalcRead = calc.TimedOut == 0;
  if (!State.CalcRead) {
    State.Calc.MoveTo(0);
    ShowLinkFailure(calc.TimedOut);
    return;
  }
  State.FreeMemory = calc.FreeMemory;
  for (int i = 0; i <= calc.CalcDirLast; ++i) {
    const DirEntry& entry = calc.CalcDir[static_cast<std::size_t>(i)];
    PanelItem item;
    item.Name = entry.Name.str();
    item.TypeId = entry.TypeId;
    item.Size = entry.Size;
    State.Calc.Items.push_back(item);
  }
  State.Calc.MoveTo(State.Calc.Cursor);
}

// The file list, or the entries of the opened file; a file that cannot be
// read is said so and the list comes back.
void ReadFiles() {
  Panel& panel = State.Files;
  panel.Items.clear();
  if (!State.Opened.empty()) {
    Ti86Link& calc = *TheCalculator;
    calc.OpenFile(State.Opened);
    if (calc.FileError == 0) {
      calc.CloseFile();
      State.Comment = calc.Comment.str();
      PanelItem parent;
      parent.Name = "..";
      parent.IsParent = true;
      panel.Items.push_back(parent);
      for (int i = 0; i <= calc.FileDirLast; ++i) {
        const DirEntry& entry = calc.FileDir[static_cast<std::size_t>(i)];
        PanelItem item;
        item.Name = entry.Name.str();
        item.TypeId = entry.TypeId;
        item.Size = entry.Size;
        item.Position = entry.Position;
        item.Index = i;
        panel.Items.push_back(item);
      }
      panel.MoveTo(panel.Cursor);
      return;
    }
    ShowMessageBox("Error", {"  Error Opening file ( may be incorrect format )", State.Opened});
    State.Opened.clear();
  }
  std::vector<FoundFile> found = ListFiles();
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.Name < b.Name; });
  for (const FoundFile& file : found) {
    if (!IsSavedFileName(file.Name)) continue;
    PanelItem item;
    item.Name = file.Name;
    item.Size = file.Size;
    item.IsFile = true;
    panel.Items.push_back(item);
  }
  panel.MoveTo(panel.Cursor);
}

void DrawKeyBar() {
  static constexpr struct {
    const char* number;
    const char* label;
  } kKeys[] = {{"1", "Help  "}, {"2", "Reread"}, {"5", "Copy  "},
               {"7", "Screen"}, {"8", "Delete"}, {"10", "Quit  "}};
  std::uint8_t x = 0;
  for (const auto& key : kKeys) {
    PutText(x, 24, key.number, kKeyNumberAttr);
    x = static_cast<std::uint8_t>(x + std::string_view(key.number).size());
    PutText(x, 24, key.label, kKeyLabelAttr);
    x = static_cast<std::uint8_t>(x + std::string_view(key.label).size());
    PutText(x, 24, " ", kKeyNumberAttr);
    ++x;
  }
  PutText(x, 24, std::string(static_cast<std::size_t>(kScreenColumns - x), ' '), kKeyNumberAttr);
}

void Draw() {
  std::string title = std::string(" Kavik-TI ") + kVersionText + "  ";
  title += State.Status;
  title.resize(kScreenColumns, ' ');
  PutText(0, 0, title, kTitleAttr);

  const std::string free_memory = State.CalcRead
                                      ? "Calc Mem free = " + std::to_string(State.FreeMemory)
                                      : std::string("Not read ( F2 reads it )");
  PanelFrame calc_frame{"Calculator", free_memory, "( no variables )", !State.FilesActive, true};
  DrawPanel(State.Calc, calc_frame, 0);

  std::string title_right = State.Opened.empty() ? "Saved files" : State.Opened;
  std::string info = State.Opened.empty() ? "Files : " + std::to_string(State.Files.Items.size())
                                          : "Comment = " + State.Comment;
  PanelFrame file_frame{title_right, info,
                        State.Opened.empty() ? "( no saved files here )" : "( no entries )",
                        State.FilesActive, !State.Opened.empty()};
  DrawPanel(State.Files, file_frame, kRightLeft);
  DrawKeyBar();
  // The cursor out of the way, on the key bar's end.
  GotoXY(kScreenColumns, kScreenRows);
}

// After a transfer the progress screen has taken the page.
void Redraw() {
  TextMode80();
  Draw();
}

std::string NewFileDefault(const std::vector<PanelItem>& picked) {
  if (picked.size() == 1) {
    return picked.front().Name + TheCalculator->TypeExtension(picked.front().TypeId).str();
  }
  return "group.86g";
}

// False when the user keeps the file of that name.
bool MayReplace(const std::string& name) {
  if (!FileExists(name)) return true;
  return AskYesNo("File exists", {"The file " + name + " exists.", "Replace it?"});
}

void CopyFromCalc() {
  const std::vector<PanelItem> picked = State.Calc.Picked();
  if (picked.empty()) {
    State.Status = "Nothing to copy";
    return;
  }
  CopyOutcome outcome;
  if (!State.Opened.empty()) {
    outcome = CopyCalcIntoFile(picked, State.Opened);
  } else {
    std::string name = NewFileDefault(picked);
    const std::string form = FitsStandardFile(picked) ? "standard" : "extended";
    if (!AskFileName("Copy " + std::to_string(picked.size()) + " variable(s) to a new " + form +
                         " saved file",
                     &name) ||
        !MayReplace(name)) {
      State.Status = "Copy cancelled";
      return;
    }
    outcome = CopyCalcToNewFile(picked, name);
  }
  if (outcome.Ok) {
    for (PanelItem& item : State.Calc.Items) item.Marked = false;
  }
  State.Status = outcome.Message;
  ReadFiles();
}

void CopyFromFiles() {
  const std::vector<PanelItem> picked = State.Files.Picked();
  if (picked.empty()) {
    State.Status = "Nothing to copy";
    return;
  }
  CopyOutcome outcome;
  if (!State.Opened.empty()) {
    outcome = CopyFileToCalc(State.Opened, picked);
  } else {
    // Whole saved files, one after the other, as x sends them.
    for (const PanelItem& file : picked) {
      outcome = CopyFileToCalc(file.Name, {});
      if (!outcome.Ok) break;
    }
    if (outcome.Ok && picked.size() > 1) {
      outcome.Message =
          std::to_string(picked.size()) + " saved files sent ( F2 re-reads the calculator )";
    }
  }
  if (outcome.Ok) {
    for (PanelItem& item : State.Files.Items) item.Marked = false;
  }
  State.Status = outcome.Message;
}

void RemoveMarkedEntries() {
  if (State.Opened.empty() || !State.FilesActive) {
    ShowMessageBox("Delete", {"F8 removes marked entries from the saved file opened",
                              "in the right panel ( Enter opens one )."});
    return;
  }
  const std::vector<PanelItem> picked = State.Files.Picked();
  if (picked.empty()) {
    State.Status = "Nothing to remove";
    return;
  }
  if (!AskYesNo("Delete", {"Remove " + std::to_string(picked.size()) + " entr" +
                           (picked.size() == 1 ? "y" : "ies") + " from " + State.Opened + "?"})) {
    State.Status = "Nothing removed";
    return;
  }
  std::vector<int> indices;
  for (const PanelItem& item : picked) indices.push_back(item.Index);
  const ManageResult removed = RemoveEntries(State.Opened, indices);
  if (removed.Error == kFileOk) {
    State.Status = std::to_string(picked.size()) + (picked.size() == 1 ? " entry" : " entries") +
                   " removed from " + State.Opened;
  } else if (removed.Error == kFileIsBackup) {
    ShowBackupRefusal(State.Opened);
    State.Status = "Nothing removed";
  } else {
    ShowMessageBox("Error", {"Cannot rewrite " + State.Opened, "The file is as it was before."});
    State.Status = "Nothing removed";
  }
  ReadFiles();
}

std::string ScreenDefault() {
  for (int n = 0; n < 100; ++n) {
    std::string name = "screen";
    if (n < 10) name += '0';
    name += std::to_string(n) + ".bmp";
    if (!FileExists(name)) return name;
  }
  return "screen99.bmp";
}

void Capture() {
  std::string name = ScreenDefault();
  if (!AskFileName("Save the calculator's screen as a bitmap", &name) || !MayReplace(name)) {
    State.Status = "Screen capture cancelled";
    return;
  }
  State.Status = CaptureScreen(name).Message;
  ReadFiles();
}

void ShowHelp() {
  ShowMessageBox("Keys", {
                             "Arrows, PgUp, PgDn, Home, End   move",
                             "Tab                             other panel",
                             "Space, Insert                   mark or unmark",
                             "Enter                           open a saved file",
                             "Backspace, Enter on ..          back to the files",
                             "F5   copy marked ( or the one under the cursor )",
                             "     to the other side",
                             "F7   save the calculator's screen as a bitmap",
                             "F8   remove marked entries from the opened file",
                             "F2   read the calculator again",
                             "F10, Esc, q                     quit",
                         });
}

void Enter() {
  const PanelItem* item = State.Files.Current();
  if (!State.FilesActive || item == nullptr) return;
  if (item->IsParent) {
    const std::string left = State.Opened;
    State.Opened.clear();
    State.Files.Cursor = 0;
    ReadFiles();
    // Back on the file that was open.
    for (std::size_t i = 0; i < State.Files.Items.size(); ++i) {
      if (State.Files.Items[i].Name == left) State.Files.MoveTo(static_cast<int>(i));
    }
  } else if (item->IsFile) {
    State.Opened = item->Name;
    State.Files.Cursor = 0;
    State.Files.Top = 0;
    ReadFiles();
  }
}

Panel& ActivePanel() { return State.FilesActive ? State.Files : State.Calc; }

// False when the key ends the mode.
bool HandleKey(const KeyPress& press) {
  Panel& panel = ActivePanel();
  if (press.key == kKeyExtended) {
    switch (press.scan) {
      case kScanUp:
        panel.Move(-1);
        break;
      case kScanDown:
        panel.Move(1);
        break;
      case kScanPageUp:
        panel.Move(-kPanelRows);
        break;
      case kScanPageDown:
        panel.Move(kPanelRows);
        break;
      case kScanHome:
        panel.MoveTo(0);
        break;
      case kScanEnd:
        panel.MoveTo(static_cast<int>(panel.Items.size()) - 1);
        break;
      case kScanLeft:
        State.FilesActive = false;
        break;
      case kScanRight:
        State.FilesActive = true;
        break;
      case kScanInsert:
        panel.ToggleMark();
        break;
      case kScanF1:
        ShowHelp();
        break;
      case kScanF2:
        ReadCalc();
        if (State.CalcRead) State.Status = "Calculator read";
        break;
      case kScanF5:
        if (State.FilesActive) {
          CopyFromFiles();
        } else {
          CopyFromCalc();
        }
        Redraw();
        break;
      case kScanF7:
        Capture();
        Redraw();
        break;
      case kScanF8:
        RemoveMarkedEntries();
        break;
      case kScanF10:
        return false;
      default:
        break;
    }
    return true;
  }
  switch (press.key) {
    case kKeyEscape:
    case 'q':
    case 'Q':
      return false;
    case kKeyTab:
      State.FilesActive = !State.FilesActive;
      break;
    case ' ':
      panel.ToggleMark();
      break;
    case kKeyEnter:
      Enter();
      break;
    case kKeyBackspace:
      if (State.FilesActive && !State.Opened.empty()) {
        State.Files.MoveTo(0);
        Enter();
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

void RunFullScreen() {
  OpenLink();
  State = ModeState{};
  TextMode80();
  ReadCalc();
  ReadFiles();
  for (;;) {
    Draw();
    if (!HandleKey(ReadKeyPress())) break;
  }
  // As a file manager leaves: an empty screen in the colours of the start.
  TextMode80();
}
