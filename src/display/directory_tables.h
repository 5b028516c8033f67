// The directory tables of the calculator and of saved files, and the
// data-timeout screen that ends a run after a link failure.
#pragma once

#include <span>

// rows: the entry numbers in the order to list them (each row keeps its
// entry's number); empty: every entry in directory order.
void ShowCalcDirectory(std::span<const int> rows = {});
void ShowFileDirectory(std::span<const int> rows = {});
[[noreturn]] void ShowDataTimeout();
