// The directory tables of the calculator and of saved files, and the
// data-timeout screen that ends a run after a link failure.
#pragma once

void ShowCalcDirectory();
void ShowFileDirectory();
[[noreturn]] void ShowDataTimeout();
