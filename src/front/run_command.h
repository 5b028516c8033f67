// RunCommand: carries out the one command of the run, from opening the link
// to the last message; every failure ends the run with its exit code.
#pragma once

void RunCommand();
