// The exit codes of the programs, the whole set: scripts and the manual page
// rely on each number, so none is written anywhere else.
#pragma once

#include <cstdint>

enum class ExitCode : std::uint8_t {
  kOk = 0,
  // Nothing selected, no file name, a wait stopped by a key, an argument or
  // a limit refused, a file that would have been overwritten.
  kNotDone = 1,
  kFileMissing = 10,
  // A saved file cannot be opened, read or written, or is not one.
  kFileFailed = 12,
  kMemoryShort = 15,
  kLinkFailed = 20,
  // The calculator refused a variable or a backup.
  kRefused = 30,
  kTi83Selected = 50,
  kNotReady = 100,
  kHeapExhausted = 203,
  // No cable found, or the port, host device, mapping or virtual memory file
  // behind it cannot be used.
  kPortUnusable = 255,
};

constexpr int ExitStatus(ExitCode code) { return static_cast<int>(code); }
