// The configuration keys of kavik-ti.ini (Port, Calculator), the choice of
// calculator model, and the calculator factory module's start.
#pragma once

#include <memory>

#include "support/ini_file.h"
#include "support/short_string.h"

extern std::unique_ptr<IniFile> ConfigFile;
extern String255 PortSetting;  // the Port value, upper-cased
extern char CalcKind;          // 'V' TI-86, 'S' TI-83
extern bool ParseOk;

// Loads the configuration, chooses the model, parses the command line and
// allocates SendList.
void ReadConfiguration();

// Pauses up to 50 times 100 ms, ending early on a key, which it then takes.
void FiveSecondWait();

// The factory module's start: every COM use count to 0.
void FactoryStart();
