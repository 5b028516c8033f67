// The command line, its switches, file arguments and include files, turned
// into RunOptions; and the variable selectors stored with the file arguments.
#pragma once

#include <cstdint>
#include <string_view>

// The nesting level of the include file being read; 1 for a file named on the
// command line.
extern std::int16_t IncludeDepth;

// Set when the arguments passed a limit (files, names, include nesting or
// totals) or named one output twice: the line saying so has been written and
// the run must end before the link is opened.
extern bool ArgumentsRefused;

// The module's start: no RunOptions, depth 0, nothing refused.
void CommandLineStart();

// True when the command word was accepted or there are no parameters.
bool ParseCommandLine();
void HandleSwitch(std::string_view text);
void AddFileArgument(std::string_view text);
void AddSelector(std::string_view text);
// Refused (ArgumentsRefused) when it is being read already, or past the
// nesting or the number of include files the build reads.
void ReadIncludeFile(std::string_view name);
// True when the name is not empty and the file can be opened for reading.
bool FileExists(std::string_view name);
