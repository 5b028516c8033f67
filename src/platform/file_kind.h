// What a name stands for on the disk, so that a command refusing a device, a
// FIFO or a folder as a file can say what it found.
#pragma once

#include <cstdint>
#include <string_view>

enum class FileKind : std::uint8_t {
  kNone,  // nothing of that name
  kFile,  // a regular file
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther,
};

// "a directory", "a FIFO" ...: the words a message names the node with.
constexpr std::string_view FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::kNone:
      return "missing";
    case FileKind::kFile:
      return "a file";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "not a file";
}

// Only a regular file, or nothing yet, may be written or read as a file.
constexpr bool IsFileOrNone(FileKind kind) {
  return kind == FileKind::kNone || kind == FileKind::kFile;
}
