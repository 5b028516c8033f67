// The full-screen mode: the calculator's directory and the saved files of the
// current directory in two panels, moved between with the keys of a DOS file
// manager. Run by the entry when there are no parameters and the console is a
// terminal.
#pragma once

// Opens the link as d does (its exits included), then runs the panels until
// the user quits; returns for the entry to end the run with code 0.
void RunFullScreen();
