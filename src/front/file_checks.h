// What a command checks of the files it is given before it uses them: a
// saved file to read must be there and be a file; a name to write must not
// be a device, FIFO or folder. Each refusal is one line naming the file and
// what it is.
#pragma once

#include <string>
#include <string_view>

// ": it is a FIFO" and the like for a name that stands for something other
// than a file; empty for a file or nothing.
std::string NotAFileNote(std::string_view name);
// Missing: "File NAME not found!" and its code; not a file: the file error.
void RequireSavedFile(std::string_view name);
// A name the command will write: refused at once (the file error) when it is
// no file, so that nothing is received for a file that cannot be.
void RequireWritableName(std::string_view name);
