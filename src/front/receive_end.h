// How a command that writes a saved file ends when something goes wrong:
// the messages, and the file left with the entries that arrived whole (or
// the earlier file of that name as it was). Shared by r, rc and b.
#pragma once

#include <string_view>

// Ends a line in progress, so a message starts on a line of its own.
void EndPartLine();
// "  Error : cannot <what> file <name>" (and what the name is when it is no
// file), then exit code 12.
[[noreturn]] void ReportFileFailure(std::string_view what, std::string_view file_name);
// After a link failure: the file being received keeps the entries that
// arrived whole; when none did, it is dropped and an earlier file stays.
void KeepWholeEntries(std::string_view name);
// A write failed (a full disk): the same, then the file error.
[[noreturn]] void EndFailedWrite(std::string_view name);
