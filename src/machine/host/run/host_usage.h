// --help and --version, answered on the host before the DOS program starts:
// the DOS program's own help is its usage text, which says nothing of the
// host mapping or the manual page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace machine {

// The text for --help of the program called name (kavik-ti or kavik-ti32).
std::string HostUsageText(std::string_view name);
// The program's name as messages give it: the last part of argv[0].
std::string ProgramBaseName(const std::string& path);
// The text for --version.
std::string HostVersionText(std::string_view name);

// When the first argument is --help or --version: its text on standard
// output and the end of the process with code 0. Anything else returns, and
// the command line goes to the program unchanged.
void AnswerHostOptions(const std::vector<std::string>& args, std::string_view name);

}  // namespace machine
