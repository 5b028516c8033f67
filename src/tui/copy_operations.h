// The transfers of the full-screen mode, through the same calculator
// operations and progress screen as the commands r, x and s: each says how it
// went in a line for the title row; failures are shown in a box and the mode
// goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/dir_entry.h"
#include "tui/panel.h"

struct CopyOutcome {
  bool Ok = false;
  std::string Message;
};

// The calculator's variables into a new saved file (replacing one of that
// name only once all of them, or some before a link failure, arrived).
CopyOutcome CopyCalcToNewFile(const std::vector<PanelItem>& picked, std::string_view target);
// The calculator's variables added to a saved file at its end; an entry of
// the same name gives way to the new one. The file keeps its comment and its
// form, unless it outgrows the standard form.
CopyOutcome CopyCalcIntoFile(const std::vector<PanelItem>& picked, std::string_view file);
// Entries of a saved file (by Position) to the calculator; all of them when
// entries is empty. A backup is refused before anything is shown.
CopyOutcome CopyFileToCalc(std::string_view file, const std::vector<PanelItem>& entries);
// The calculator's screen as a PNG when the name ends in .png, else a bitmap.
CopyOutcome CaptureScreen(std::string_view target);
// A directory entry (of the calculator or a saved file, number index) as a
// panel item.
PanelItem ItemOf(const DirEntry& entry, int index);
// The entries of a saved file as panel items; false when it cannot be read.
bool ListSavedFile(std::string_view file, std::vector<PanelItem>* entries, bool* backup);

// The box that says a backup file is restored whole, with x, and not here.
void ShowBackupRefusal(std::string_view file);
// The box of a link failure: the data-timeout screen's causes, or the code.
void ShowLinkFailure(std::uint8_t timed_out);
// Whether the variables fit a file in the standard form.
bool FitsStandardFile(const std::vector<PanelItem>& picked);
