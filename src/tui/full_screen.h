// The full-screen mode: the calculator's directory and the saved files of the
// current directory in two panels filling the terminal, moved between with
// the keys of a DOS file manager. Run by the entry when there are no
// parameters and the console is a terminal.
#pragma once

// Opens the link as d does; a calculator that cannot be reached leaves its
// panel saying why, and the saved files work all the same. Runs the panels
// until the user quits; returns for the entry to end the run with code 0.
void RunFullScreen();
