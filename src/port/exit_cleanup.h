// The exit cleanup every way out of the program runs: every COM port closed
// and its vector restored, TransferBuffer freed, the break vector given back.
// It lives with the link port module because the display's link-error screen
// ends runs too.
#pragma once

void ExitCleanup();
