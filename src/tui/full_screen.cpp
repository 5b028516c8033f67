/*
 * Runs a two-panel screen on one file-wide State: RunFullScreen opens the link, fills both panels,
 * then alternates Draw with HandleKey until a key quits. The handlers work on copies of the picked
 * items, ask the user in boxes, hand the work to the copy, manage or view operations, and report
 * through SetStatus. Opened decides what the right panel means: empty, it lists saved files;
 * otherwise it lists that file's entries after a .. row. OpenCalc has to come before listing and
 * drawing, because those go through TheCalculator.
 */
#include "tui/full_screen.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "calc/ti86_link.h"
#include "calc/variable_name.h"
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
#include "tui/text_view.h"
#include "tui/view_operations.h"

namespace {

constexpr std::uint8_t kTitleAttr = 0x30;
constexpr std::uint8_t kKeyNumberAttr = 0x07;
constexpr std::uint8_t kKeyLabelAttr = 0x30;
// The least screen the panels are drawn on.
constexpr int kLeastColumns = 80;
constexpr int kLeastRows = 24;
constexpr std::string_view kRereadHint = " ( F2 re-reads the calculator )";

// The state of the mode in one object, so that Draw needs no arguments and can also serve as the
// backdrop of a box in the middle of an operation.
struct ModeState {
  Panel Calc;
  Panel Files;
  // Which panel is in hand; false is the calculator's.
  bool FilesActive = false;
  bool LinkOpen = false;
  std::string NoLink;  // why there is no calculator, when the link is not open
  // Set after a directory read that did not time out. LinkOpen true with this false is a state of
  // its own: Draw then offers F2 and shows no free memory.
  bool CalcRead = false;
  std::uint32_t FreeMemory = 0;
  std::string Opened;  // the saved file whose entries the right panel shows
  // Belongs to Opened: ReadFiles sets it on a successful listing, and Draw shows it only while a
  // file is opened.
  std::string Comment;
  std::string Status;  // the last operation's outcome, in the title row
  std::string Hint;    // kept whole at the status's end
};

ModeState State;

// Replaces both parts together, so that the hint of an earlier operation cannot stay behind a new
// status.
void SetStatus(std::string text, std::string_view hint = {}) {
  State.Status = std::move(text);
  State.Hint = hint;
}

// Draw and HandleKey both test this, so the panels and their keys go and come back at the same
// size.
bool TooSmall() { return ScreenColumns() < kLeastColumns || ScreenRows() < kLeastRows; }

bool IsSavedFileName(std::string_view name) {
  // name.86 and one more character, in either case.
  if (name.size() < 5) return false;
  // Five characters are the least, as in a.86p, whose tail is .86p. The cast below is needed
  // because isalnum is undefined for a negative char.
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && tail[1] == '8' && tail[2] == '6' &&
         std::isalnum(static_cast<unsigned char>(tail[3])) != 0;
}

// The calculator's directory, when the link is open.
void ReadCalc() {
  // Emptied before any early return, so that a failed read leaves no old entries to pick from. The
  // marks go with the items.
  State.Calc.Items.clear();
  State.CalcRead = false;
  if (!State.LinkOpen) {
    State.Calc.MoveTo(0);
    return;
  }
  Ti86Link& calc = *TheCalculator;
  calc.ReadDirectory();
  State.CalcRead = calc.TimedOut == 0;
  if (!State.CalcRead) {
    State.Calc.MoveTo(0);
    ShowLinkFailure(calc.TimedOut);
    return;
  }
  State.FreeMemory = calc.FreeMemory;
  // CalcDirLast is the last index, not a count: 2 gives three items and -1 gives none.
  for (int i = 0; i <= calc.CalcDirLast; ++i) {
    State.Calc.Items.push_back(ItemOf(calc.CalcDir[static_cast<std::size_t>(i)], i));
  }
  // Keeps the cursor on its row, pulled back when the list has become shorter: index 9 in a list
  // of five becomes 4.
  State.Calc.MoveTo(State.Calc.Cursor);
}

// Opens the link as the commands do, but a calculator that is not there
// leaves the mode running on the saved files.
void OpenCalc() {
  const LinkOpening opening = TryOpenLink();
  State.LinkOpen = opening.Ok();
  // Shown in the empty calculator panel and in the status that Reread leaves.
  State.NoLink = opening.Reason;
  // The saved files are read through the object even without a link.
  if (!TheCalculator) CreateCalculator('V', 0);
}

// The file list, or the entries of the opened file; a file that cannot be
// read is said so and the list comes back.
void ReadFiles() {
  Panel& panel = State.Files;
  // Rebuilt on each call, so marks and pointers into the old list do not outlive it.
  panel.Items.clear();
  if (!State.Opened.empty()) {
    std::vector<PanelItem> entries;
    bool backup = false;
    if (ListSavedFile(State.Opened, &entries, &backup)) {
      State.Comment = TheCalculator->Comment.str();
      // The .. row goes in first, at index 0, where the Backspace key relies on finding it.
      PanelItem parent;
      parent.Name = "..";
      parent.IsParent = true;
      panel.Items.push_back(parent);
      panel.Items.insert(panel.Items.end(), entries.begin(), entries.end());
      panel.MoveTo(panel.Cursor);
      return;
    }
    ShowMessageBox("Error", {"  Error Opening file ( may be incorrect format )", State.Opened});
    // Clearing the name turns the panel back into the file list, which the code below then fills.
    State.Opened.clear();
  }
  std::vector<FoundFile> found = ListFiles();
  // Sorted here so that the panel does not depend on the order in which ListFiles finds the files.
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

Panel& ActivePanel() { return State.FilesActive ? State.Files : State.Calc; }

// What each function key does in the panel in hand; a key that does nothing
// there is not shown.
struct KeyOffer {
  unsigned char scan;
  const char* number;
  const char* label;
};

// Decides only what the key bar shows. A key that is not offered still reaches its handler, so the
// handlers test their own conditions. HasItems leaves out the .. row, so an opened file without
// entries offers no View.
bool Offers(unsigned char scan) {
  const Panel& panel = ActivePanel();
  const bool items = panel.HasItems();
  switch (scan) {
    case kScanF3:
      return items;
    case kScanF5:
      return items && State.LinkOpen;
    case kScanF6:
    case kScanF8:
      return items && State.FilesActive;
    case kScanF7:
      return State.LinkOpen;
    default:
      return true;
  }
}

void DrawKeyBar(int row) {
  static constexpr KeyOffer kKeys[] = {
      {kScanF1, "1", "Help  "}, {kScanF2, "2", "Reread"},   {kScanF3, "3", "View  "},
      {kScanF5, "5", "Copy  "}, {kScanF6, "6", "Rename"},   {kScanF7, "7", "Screen"},
      {kScanF8, "8", "Delete"}, {kScanF10, "10", "Quit  "},
  };
  int x = 0;
  // With all eight keys shown the bar takes 65 columns, seven keys of 1 + 6 + 1 and one of 2 + 6 +
  // 1, which fits the least width of 80. The keys after one left out move up.
  for (const KeyOffer& key : kKeys) {
    if (!Offers(key.scan)) continue;
    PutText(x, row, key.number, kKeyNumberAttr);
    x += static_cast<int>(std::string_view(key.number).size());
    PutText(x, row, key.label, kKeyLabelAttr);
    x += static_cast<int>(std::string_view(key.label).size());
    PutText(x, row, " ", kKeyNumberAttr);
    ++x;
  }
  // The blanks wipe what a longer bar left on the row; max keeps their count from going negative
  // before the cast to an unsigned type.
  PutText(x, row, std::string(static_cast<std::size_t>(std::max(ScreenColumns() - x, 0)), ' '),
          kKeyNumberAttr);
}

// The title row: the status cut where it must be, its hint whole.
std::string TitleRow(std::size_t width) {
  std::string title = std::string(" Kavik-TI ") + kVersionText + "  ";
  std::string status = State.Status;
  // The sizes are unsigned, so they are compared before they are subtracted; a negative room would
  // wrap to a huge one.
  const std::size_t room =
      width > title.size() + State.Hint.size() ? width - title.size() - State.Hint.size() : 0;
  // With room 20, a status of 30 characters becomes its first 17 and three dots. With room 3 or
  // less it is dropped whole.
  if (status.size() > room) status = room > 3 ? status.substr(0, room - 3) + "..." : "";
  title += status + State.Hint;
  // Pads a short row, and cuts one in which the title and the hint alone are too long.
  title.resize(width, ' ');
  return title;
}

void DrawTooSmall() {
  const int columns = ScreenColumns();
  for (int y = 0; y < ScreenRows(); ++y)
    PutText(0, y, std::string(static_cast<std::size_t>(columns), ' '), 0x07);
  std::string notice = "Please make the window at least " + std::to_string(kLeastColumns) + " x " +
                       std::to_string(kLeastRows) + " ( q quits )";
  // Cut or padded to the window's width, so that the notice takes one row however narrow the
  // window is.
  notice.resize(static_cast<std::size_t>(columns), ' ');
  PutText(0, 0, notice, kTitleAttr);
  GotoXY(1, 1);
}

void Draw() {
  if (TooSmall()) {
    DrawTooSmall();
    return;
  }
  const int columns = ScreenColumns();
  const int rows = ScreenRows();
  // An odd column goes to the right panel: 81 columns give 40 and 41.
  const int left_width = columns / 2;
  PutText(0, 0, TitleRow(static_cast<std::size_t>(columns)), kTitleAttr);
  // Rows must be set before MoveTo, which scrolls by it. Taking it from the screen at each draw is
  // what lets the lists follow a resize.
  State.Calc.Rows = rows - kRowsBesideList;
  State.Files.Rows = rows - kRowsBesideList;
  State.Calc.MoveTo(State.Calc.Cursor);
  State.Files.MoveTo(State.Files.Cursor);

  std::string free_memory;
  std::string calc_empty = "( no variables )";
  if (!State.LinkOpen) {
    free_memory = "No calculator ( F2 tries again )";
    // The line end puts the reason on rows of its own, since DrawPanel wraps this text.
    calc_empty = "( no calculator )\n" + State.NoLink;
  } else if (!State.CalcRead) {
    free_memory = "Not read ( F2 reads it )";
    calc_empty = "";
  } else {
    free_memory = "Calc Mem free = " + std::to_string(State.FreeMemory);
  }
  PanelFrame calc_frame{"Calculator", free_memory, calc_empty, !State.FilesActive, true};
  DrawPanel(State.Calc, calc_frame, 0, left_width);

  std::string title_right = State.Opened.empty() ? "Saved files" : State.Opened;
  std::string info = State.Opened.empty() ? "Files : " + std::to_string(State.Files.Items.size())
                                          : "Comment = " + State.Comment;
  PanelFrame file_frame{title_right, info,
                        State.Opened.empty() ? "( no saved files here )" : "( no entries )",
                        State.FilesActive, !State.Opened.empty()};
  DrawPanel(State.Files, file_frame, left_width, columns - left_width);
  DrawKeyBar(rows - 1);
  // The cursor out of the way, on the key bar's end.
  GotoXY(columns, rows);
}

// The panels again on the terminal's whole screen (a transfer has had the
// DOS page).
void Redraw() {
  FollowTerminalSize(true);
  Draw();
}

// One variable suggests a name made from its own name and type; several share one fixed name. The
// user can change either in the box that follows. A list with no items would get the group name,
// but CopyFromCalc returns before that.
std::string NewFileDefault(const std::vector<PanelItem>& picked) {
  if (picked.size() == 1) return SingleFileName(picked.front().Name, picked.front().TypeId).str();
  return "group.86g";
}

// False when the user keeps the file of that name.
bool MayReplace(const std::string& name) {
  if (!FileExists(name)) return true;
  return AskYesNo("File exists", {"The file " + name + " exists.", "Replace it?"});
}

// The .. row is passed over, as it is no entry that a name could clash with.
bool NamedIn(const std::vector<PanelItem>& items, std::string_view name) {
  return std::any_of(items.begin(), items.end(),
                     [&](const PanelItem& item) { return !item.IsParent && item.Name == name; });
}

// The items to copy once the user has answered for each whose name the
// target holds; false when the user cancelled the copy.
bool AskOverNames(const std::vector<PanelItem>& picked, const std::vector<PanelItem>& target,
                  std::string_view where, std::vector<PanelItem>* kept) {
  // Say A, B and C all exist and the answer at A is to replace all: B and C are then kept without
  // a question. A skip drops just its own item. On a cancel, kept holds only part of the list, and
  // the callers do not use it.
  bool replace_all = false;
  kept->clear();
  for (const PanelItem& item : picked) {
    if (replace_all || !NamedIn(target, item.Name)) {
      kept->push_back(item);
      continue;
    }
    switch (AskReplace("Name exists", {item.Name + " exists " + std::string(where) + "."})) {
      case ReplaceAnswer::kReplaceAll:
        replace_all = true;
        // The item that was asked about has to be kept too, not only those after it.
        [[fallthrough]];
      case ReplaceAnswer::kReplace:
        kept->push_back(item);
        break;
      case ReplaceAnswer::kSkip:
        break;
      case ReplaceAnswer::kCancel:
        return false;
    }
  }
  return true;
}

// Needs an open link, which HandleFunctionKey tests before the call. An opened file takes the
// variables in; otherwise they go to a new saved file.
void CopyFromCalc() {
  const std::vector<PanelItem> picked = State.Calc.Picked();
  if (picked.empty()) {
    SetStatus("Nothing to copy");
    return;
  }
  CopyOutcome outcome;
  if (!State.Opened.empty()) {
    std::vector<PanelItem> kept;
    if (!AskOverNames(picked, State.Files.Items, "in " + State.Opened, &kept)) {
      SetStatus("Copy cancelled");
      return;
    }
    // With every name skipped there is nothing to add, so the file is left alone.
    if (kept.empty()) {
      SetStatus("Nothing copied");
      return;
    }
    outcome = CopyCalcIntoFile(kept, State.Opened);
  } else {
    // The default goes into the box and the user's answer comes back in the same string.
    // MayReplace must test that answer, so it stands after the question in the condition below.
    std::string name = NewFileDefault(picked);
    const std::string form = FitsStandardFile(picked) ? "standard" : "extended";
    if (!AskFileName("Copy " + std::to_string(picked.size()) + " variable(s) to a new " + form +
                         " saved file",
                     &name) ||
        !MayReplace(name)) {
      SetStatus("Copy cancelled");
      return;
    }
    outcome = CopyCalcToNewFile(picked, name);
  }
  // The marks survive a failed copy, so that it can be tried again without picking anew.
  if (outcome.Ok) {
    for (PanelItem& item : State.Calc.Items) item.Marked = false;
  }
  SetStatus(outcome.Message);
  // The files' side is the target here, so that is the panel to read again.
  ReadFiles();
}

// Sends entries of one saved file after asking over the names the calculator
// has; false when the user cancelled.
bool SendFile(const std::string& file, const std::vector<PanelItem>& entries, int* files_sent,
              CopyOutcome* outcome) {
  std::vector<PanelItem> kept;
  if (!AskOverNames(entries, State.Calc.Items, "on the calculator", &kept)) return false;
  // Skipping every name is not a cancel: the caller goes on, with outcome and the count as they
  // were.
  if (kept.empty()) return true;
  *outcome = CopyFileToCalc(file, kept);
  if (outcome->Ok) ++*files_sent;
  return true;
}

void CopyFromFiles() {
  const std::vector<PanelItem> picked = State.Files.Picked();
  if (picked.empty()) {
    SetStatus("Nothing to copy");
    return;
  }
  CopyOutcome outcome;
  // Stands when no entry gets as far as being sent, for example when all those of an opened file
  // are skipped.
  outcome.Message = "Nothing sent";
  int files_sent = 0;
  bool cancelled = false;
  if (!State.Opened.empty()) {
    cancelled = !SendFile(State.Opened, picked, &files_sent, &outcome);
  } else {
    // Whole saved files, one after the other, as x sends them.
    for (const PanelItem& file : picked) {
      std::vector<PanelItem> entries;
      bool backup = false;
      // A file that cannot be listed, or a backup, ends the run. The files before it have been
      // dealt with already, and those after it are not tried.
      if (!ListSavedFile(file.Name, &entries, &backup) || backup) {
        // Said in a box, over the panels.
        outcome = CopyFileToCalc(file.Name, {});
        break;
      }
      if (!SendFile(file.Name, entries, &files_sent, &outcome)) {
        cancelled = true;
        break;
      }
      if (!outcome.Ok) break;
    }
    // Each file sent overwrites outcome, so its message speaks for the last one alone. After three
    // files the count takes its place; after one, that file's own message stays.
    if (outcome.Ok && files_sent > 1) {
      outcome.Message = std::to_string(files_sent) + " saved files sent";
    }
  }
  if (outcome.Ok) {
    for (PanelItem& item : State.Files.Items) item.Marked = false;
  }
  std::string message = cancelled ? "Copy cancelled" : outcome.Message;
  // What the calculator holds now, and its free memory.
  Redraw();
  ReadCalc();
  // Set after ReadCalc, because the hint depends on whether the directory could be read.
  SetStatus(std::move(message), State.CalcRead ? std::string_view() : kRereadHint);
}

void DeleteFiles() {
  const std::vector<PanelItem> picked = State.Files.Picked();
  if (picked.empty()) return;
  const std::string what = picked.size() == 1 ? "the file " + picked.front().Name
                                              : std::to_string(picked.size()) + " files";
  if (!AskYesNo("Delete", {"Delete " + what + "?"})) {
    SetStatus("Nothing deleted");
    return;
  }
  int deleted = 0;
  // A file that cannot be deleted is reported and the others still go: one failure among three
  // ends in "2 files deleted".
  for (const PanelItem& file : picked) {
    if (FileErase(file.Name)) {
      ++deleted;
    } else {
      ShowMessageBox("Error", {"Cannot delete " + file.Name});
    }
  }
  SetStatus(deleted == 1 && picked.size() == 1 ? picked.front().Name + " deleted"
                                               : std::to_string(deleted) + " files deleted");
  ReadFiles();
}

// How a rewrite of the opened file went, and its entries as they are now.
void SayRewrite(const ManageResult& result, std::string done, std::string_view not_done) {
  if (result.Error == kFileOk) {
    SetStatus(std::move(done));
  } else {
    if (result.Error == kFileIsBackup) {
      ShowBackupRefusal(State.Opened);
    } else {
      ShowMessageBox("Error", {"Cannot rewrite " + State.Opened, "The file is as it was before."});
    }
    SetStatus(std::string(not_done));
  }
  // Read again after a failure too, so that the panel shows what the file holds now.
  ReadFiles();
}

void RemoveMarkedEntries() {
  const std::vector<PanelItem> picked = State.Files.Picked();
  if (picked.empty()) {
    SetStatus("Nothing to remove");
    return;
  }
  if (!AskYesNo("Delete", {"Remove " + std::to_string(picked.size()) + " entr" +
                           (picked.size() == 1 ? "y" : "ies") + " from " + State.Opened + "?"})) {
    SetStatus("Nothing removed");
    return;
  }
  // The entries are named to RemoveEntries by Index, not by their row in the panel, which the ..
  // row shifts by one.
  std::vector<int> indices;
  for (const PanelItem& item : picked) indices.push_back(item.Index);
  SayRewrite(RemoveEntries(State.Opened, indices),
             std::to_string(picked.size()) + (picked.size() == 1 ? " entry" : " entries") +
                 " removed from " + State.Opened,
             "Nothing removed");
}

// Works on the files' side alone. Whether whole files or entries go depends on whether a file is
// opened.
void Delete() {
  if (!State.FilesActive) return;
  if (State.Opened.empty()) {
    DeleteFiles();
  } else {
    RemoveMarkedEntries();
  }
}

void RenameFile(const PanelItem& file) {
  std::string name = file.Name;
  if (!AskFileName("Rename " + file.Name, &name) || name == file.Name) {
    SetStatus("Nothing renamed");
    return;
  }
  // A name in use is refused outright here, without the offer to replace that the copies make.
  if (FileExists(name)) {
    ShowMessageBox("Rename", {"A file named " + name + " exists already."});
    SetStatus("Nothing renamed");
    return;
  }
  if (!FileRename(file.Name, name)) {
    ShowMessageBox("Error", {"Cannot rename " + file.Name});
    SetStatus("Nothing renamed");
    return;
  }
  SetStatus(file.Name + " renamed to " + name);
  ReadFiles();
  // The sort may have moved the file, so the cursor looks for its new name. A name that does not
  // pass IsSavedFileName is not in the list, and the cursor then keeps its row as far as the list
  // allows.
  for (std::size_t i = 0; i < State.Files.Items.size(); ++i) {
    if (State.Files.Items[i].Name == name) State.Files.MoveTo(static_cast<int>(i));
  }
}

void RenameEntry(const PanelItem& entry) {
  std::string name = entry.Name;
  if (!AskText("Rename the entry " + entry.Name + " of " + State.Opened, "New name :", &name, 8) ||
      name == entry.Name) {
    SetStatus("Nothing renamed");
    return;
  }
  if (!IsVariableName(name)) {
    ShowMessageBox("Rename", {name + " is no name the calculator takes:",
                              "1 to 8 letters and digits, a letter first."});
    SetStatus("Nothing renamed");
    return;
  }
  // The entry cannot clash with itself by name, since an unchanged name has returned above.
  if (NamedIn(State.Files.Items, name)) {
    ShowMessageBox("Rename", {State.Opened + " holds an entry named " + name + " already."});
    SetStatus("Nothing renamed");
    return;
  }
  // The leading :: picks the function of three arguments outside this namespace; the plain name
  // would find this helper first.
  SayRewrite(::RenameEntry(State.Opened, entry.Index, name),
             entry.Name + " renamed to " + name + " in " + State.Opened, "Nothing renamed");
}

void Rename() {
  const PanelItem* item = State.Files.Current();
  if (!State.FilesActive || item == nullptr || item->IsParent) return;
  // A copy, because the renaming ends in ReadFiles, which rebuilds Items and would leave item
  // dangling.
  const PanelItem picked = *item;
  if (picked.IsFile) {
    RenameFile(picked);
  } else {
    RenameEntry(picked);
  }
}

// Fills lines from one of three sources, chosen by the panel and the kind of item, and opens the
// viewer only when that worked.
void View() {
  const PanelItem* item = ActivePanel().Current();
  if (item == nullptr || item->IsParent) return;
  const PanelItem picked = *item;
  std::vector<std::string> lines;
  bool shown = false;
  std::string title = picked.Name;
  if (!State.FilesActive) {
    if (!State.LinkOpen) return;
    shown = CalcVariableLines(picked, &lines);
    title += " on the calculator";
  } else if (picked.IsFile) {
    shown = SavedFileLines(picked.Name, &lines);
  } else {
    shown = SavedEntryLines(State.Opened, picked, &lines);
    title += " in " + State.Opened;
  }
  if (shown) ShowTextView(title, lines);
}

std::string ScreenDefault() {
  // Takes the first free name from screen00.bmp to screen99.bmp. When all hundred exist the last
  // is offered, and Capture then asks before replacing it.
  for (int n = 0; n < 100; ++n) {
    std::string name = "screen";
    if (n < 10) name += '0';
    name += std::to_string(n) + ".bmp";
    if (!FileExists(name)) return name;
  }
  return "screen99.bmp";
}

void Capture() {
  if (!State.LinkOpen) return;
  std::string name = ScreenDefault();
  if (!AskFileName("Save the calculator's screen ( a name ending .png: a PNG )", &name) ||
      !MayReplace(name)) {
    SetStatus("Screen capture cancelled");
    return;
  }
  SetStatus(CaptureScreen(name).Message);
  ReadFiles();
}

void Reread() {
  if (!State.LinkOpen) {
    // The opening's lines on the DOS page, then the panels again.
    FollowTerminalSize(false);
    TextMode80();
    OpenCalc();
    Redraw();
  }
  ReadCalc();
  // When the link is open but the read failed, neither branch applies: ReadCalc has already shown
  // the failure.
  if (State.CalcRead) {
    SetStatus("Calculator read");
  } else if (!State.LinkOpen) {
    SetStatus("No calculator: " + State.NoLink);
  }
}

void ShowHelp() {
  ShowMessageBox("Keys", {
                             "Arrows, PgUp, PgDn, Home, End   move",
                             "Tab                             other panel",
                             "Space, Insert                   mark or unmark",
                             "Enter                           open a saved file",
                             "Backspace, Enter on ..          back to the files",
                             "F3   view the variable, entry or file",
                             "F5   copy marked ( or the one under the cursor )",
                             "     to the other side",
                             "F6   rename the saved file or entry",
                             "F7   save the calculator's screen ( .png or .bmp )",
                             "F8   delete saved files, or remove entries",
                             "F2   read the calculator again",
                             "F10, Esc, q                     quit",
                         });
}

void Enter() {
  const PanelItem* item = State.Files.Current();
  if (!State.FilesActive || item == nullptr) return;
  if (item->IsParent) {
    // Copied before Opened is cleared, so that the cursor can find the file in the new list.
    const std::string left = State.Opened;
    State.Opened.clear();
    State.Files.Cursor = 0;
    ReadFiles();
    // Back on the file that was open.
    for (std::size_t i = 0; i < State.Files.Items.size(); ++i) {
      if (State.Files.Items[i].Name == left) State.Files.MoveTo(static_cast<int>(i));
    }
  } else if (item->IsFile) {
    // item points into Items, which ReadFiles empties, so the name is taken first and item is not
    // used after that call.
    State.Opened = item->Name;
    State.Files.Cursor = 0;
    State.Files.Top = 0;
    ReadFiles();
  }
}

bool IsQuit(const KeyPress& press) {
  return press.key == kKeyEscape || press.key == 'q' || press.key == 'Q' ||
         (press.key == kKeyExtended && press.scan == kScanF10);
}

void HandleFunctionKey(unsigned char scan) {
  // Chosen once, for the movement and mark keys. Left and Right change only FilesActive, so the
  // other panel is in hand from the next key on.
  Panel& panel = ActivePanel();
  switch (scan) {
    case kScanUp:
      panel.Move(-1);
      break;
    case kScanDown:
      panel.Move(1);
      break;
    case kScanPageUp:
      // A page is Rows as the last Draw set it from the window's height.
      panel.Move(-panel.Rows);
      break;
    case kScanPageDown:
      panel.Move(panel.Rows);
      break;
    case kScanHome:
      panel.MoveTo(0);
      break;
    case kScanEnd:
      // An empty list gives -1 here, which MoveTo turns into 0.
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
      Reread();
      break;
    case kScanF3:
      View();
      break;
    case kScanF5:
      if (!State.LinkOpen) {
        SetStatus("No calculator ( F2 tries again )");
      } else if (State.FilesActive) {
        CopyFromFiles();
      } else {
        CopyFromCalc();
      }
      break;
    case kScanF6:
      Rename();
      break;
    case kScanF7:
      Capture();
      break;
    case kScanF8:
      Delete();
      break;
    default:
      break;
  }
}

// False when the key ends the mode.
bool HandleKey(const KeyPress& press) {
  if (press.Resized()) return true;  // drawn afresh at the new size
  // Tested before TooSmall, so that the mode can be left from a window that is too small for the
  // panels.
  if (IsQuit(press)) return false;
  if (TooSmall()) return true;  // nothing but quitting until the window grows
  // A status message lasts until the next key.
  SetStatus("");
  if (press.key == kKeyExtended) {
    HandleFunctionKey(press.scan);
    // A transfer or a view may have had the screen.
    Redraw();
    return true;
  }
  Panel& panel = ActivePanel();
  switch (press.key) {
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
        // Row 0 is .. whenever a file is opened, so Enter then takes the way back to the file
        // list.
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
  // A second call starts afresh, with no panel, status or opened file of an earlier run.
  State = ModeState{};
  // The opening writes its lines to the DOS page, so it runs before the panels take over the
  // terminal.
  OpenCalc();
  FollowTerminalSize(true);
  // Set before the first read, because ReadCalc can open a failure box and the panels belong
  // behind it.
  SetBoxBackdrop(Draw);
  ReadCalc();
  ReadFiles();
  for (;;) {
    Draw();
    if (!HandleKey(ReadKeyPress())) break;
  }
  // Taken away before the screen is given back, so that a later box does not draw the panels
  // again.
  SetBoxBackdrop(nullptr);
  // As a file manager leaves: an empty screen in the colours of the start.
  FollowTerminalSize(false);
  TextMode80();
}
