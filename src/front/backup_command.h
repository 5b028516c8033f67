// The backup command and the restore: b receives what the calculator's user
// sends (a backup, or variables), x of a backup file sends it back. Both wait
// for the calculator's user, up to 120 seconds or until a key at a terminal.
#pragma once

#include "front/run_options.h"

// b NAME: every failure ends the run with its exit code.
void RunBackup();
// x of a saved file that OpenFile found to hold a backup; ends the run on any
// failure or refusal, returns when the backup went whole.
void RestoreBackup(const FileArg& arg);
