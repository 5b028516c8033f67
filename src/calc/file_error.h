// The results of the saved-file operations (FileError), shared by the
// calculator object, the saved-file writer and the commands that report them.
#pragma once

#include <cstdint>

enum : std::uint8_t {
  kFileOk = 0,
  kFileReadFailed = 1,
  kFileWriteFailed = 2,
  kFileBadSignature = 3,
  kFileBadChecksum = 5,
  kFileCreateFailed = 10,
  kFileCloseFailed = 12,
  kFileSeekFailed = 20,
  kFileTooManyEntries = 30,  // more entries than FileDir holds
  kFileExists = 40,          // a new file's name is taken
};
