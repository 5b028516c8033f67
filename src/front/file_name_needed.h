// The end of a command that writes a file but was given no file name: one
// line saying so, with an example, and exit code 1 before any link is opened.
#pragma once

#include <cstdint>
#include <string_view>

// example: the command line as it should have been, such as "r all.86g".
[[noreturn]] void ReportFileNameNeeded(std::string_view example);
