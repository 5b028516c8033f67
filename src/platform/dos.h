// DOS services: the command line, free memory, files and the end of the process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exit_code.h"
#include "platform/file_kind.h"

// Command-line parameters, split from the command tail by the build's rules.
// ParamStr(0) is the program name.
int ParamCount();
std::string ParamStr(int index);

// Free heap memory in bytes, all free blocks together.
std::uint32_t MemAvail();

// Byte files. Names are relative to the current directory.
using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// A file opened to write is the new content of its name: it takes the
// place of what had the name only when it is closed after writes that all
// succeeded, and never when abandoned. Only a regular file is opened, to
// read or to be replaced; a device, FIFO or directory is refused.
enum class FileMode {
  kRead,       // existing file, read only
  kCreate,     // new content for the name, read and write
  kCreateNew,  // the same; fails when the name exists
};

FileHandle FileOpen(std::string_view name, FileMode mode);
// The process's standard output as a write-only byte file; closing it flushes.
FileHandle FileStdOut();
// Reads up to count bytes; *done is what arrived. False on an I/O error.
bool FileRead(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);
// A write of 0 bytes ends the file at the current position, as in DOS.
bool FileWrite(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);
bool FileSeek(FileHandle file, std::uint32_t position);
bool FilePosition(FileHandle file, std::uint32_t* position);
bool FileSize(FileHandle file, std::uint32_t* size);
bool FileClose(FileHandle file);
// Closes a file opened to write without putting it in place.
bool FileAbandon(FileHandle file);
// What the name stands for: nothing, a file, a directory, a device ...
FileKind FileKindOf(std::string_view name);
// Renames a closed file, replacing a file of the new name; erases a closed file.
bool FileRename(std::string_view from, std::string_view to);
bool FileErase(std::string_view name);

// The plain files of the current directory, in no particular order.
struct FoundFile {
  std::string Name;
  std::uint32_t Size = 0;
};
std::vector<FoundFile> ListFiles();

// Text files, read a line at a time. A line ends at CR LF, CR or LF; Ctrl-Z
// ends the file.
using TextHandle = int;
inline constexpr TextHandle kNoText = -1;

enum class TextRead { kLine, kEnd, kError };

TextHandle TextOpen(std::string_view name);
TextRead TextReadLine(TextHandle file, std::string* line);
void TextClose(TextHandle file);

// Ends the process with the exit code. The only way out of the program.
[[noreturn]] void Terminate(ExitCode code);
