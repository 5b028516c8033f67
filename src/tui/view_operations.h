// What F3 shows, read through the calculator object as the commands read:
// an entry of a saved file, a whole saved file (each entry, or a backup's
// parts), or a calculator's variable received into memory. Each returns
// false, after a box saying why, when there is nothing to show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/panel.h"

bool SavedEntryLines(std::string_view file, const PanelItem& entry,
                     std::vector<std::string>* lines);
bool SavedFileLines(std::string_view file, std::vector<std::string>* lines);
bool CalcVariableLines(const PanelItem& variable, std::vector<std::string>* lines);
