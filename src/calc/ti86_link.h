// Ti86Link: the one object through which the program talks to the calculator
// and to saved files. A LinkPort with the TI-86 link protocol and the
// saved-file logic added; created by CreateCalculator into TheCalculator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "calc/dir_entry.h"
#include "platform/dos.h"
#include "port/link_port.h"
#include "support/short_string.h"

// The progress procedure: total and done of the data packet moving.
using ProgressProc = void (*)(std::uint16_t total, std::uint16_t done);

// FileError codes.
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
};

class Ti86Link : public LinkPort {
 public:
  explicit Ti86Link(std::uint8_t com_port);
  ~Ti86Link() override;

  // Virtual operations in slot order (slot 0 the destructor, slot 1
  // LinkPort::CheckTimeout).
  virtual void ReceiveScreen();                                          // 2
  virtual void SaveScreenBitmap(std::string_view file_name);             // 3
  virtual void RequestVariable(DirEntry entry);                          // 4
  virtual void ReadDirectory();                                          // 5
  virtual std::uint8_t ReceivePacketHeader();                            // 6
  virtual void ReceiveDataPacket();                                      // 7
  virtual void ReceiveVarHeader();                                       // 8
  virtual void SendVariable();                                           // 9
  virtual void CreateFile(std::string_view file_name);                   // 10
  virtual void ReceiveVariableToFile(DirEntry entry);                    // 11
  virtual void CloseFile();                                              // 12
  virtual void FinishFile();                                             // 13
  virtual void OpenFile(std::string_view file_name);                     // 14
  virtual void ReadEntryHeader(DirEntry* entry);                         // 15
  virtual void SkipEntryData();                                          // 16
  virtual void SendEntryData();                                          // 17
  virtual void SendEntry();                                              // 18
  virtual void ReadEntryHeaderByIndex(std::uint16_t index, DirEntry* entry);  // 19
  virtual void ReadEntryHeaderAt(std::int32_t offset, DirEntry* entry);  // 20
  virtual bool AtEndOfEntries();                                         // 21
  virtual String255 TypeExtension(std::uint8_t type_id);                 // 22
  virtual String255 TypeName(std::uint8_t type_id);                      // 23

  std::uint32_t FreeMemory = 0;
  std::array<DirEntry, kMaxDirEntries> CalcDir{};
  std::int16_t CalcDirLast = 0;
  std::array<DirEntry, kMaxDirEntries> FileDir{};
  std::int16_t FileDirLast = 0;
  ShortString<42> Comment;
  std::uint16_t PacketLength = 0;
  std::uint16_t FileChecksum = 0;
  std::uint16_t PacketChecksum = 0;
  VarHeader Header;
  ProgressProc Progress = nullptr;
  FileHandle DataFile = kNoFile;
  std::int32_t LengthFieldPos = 0;
  std::uint8_t FileError = 0;
  std::int32_t FirstEntryPos = 0;

 protected:
  // The pause between the request to send and the calculator's replies.
  virtual std::uint32_t SendPauseMs() const { return 100; }
};

// The second model: the same, without the pause in SendVariable.
class Ti83Link final : public Ti86Link {
 public:
  using Ti86Link::Ti86Link;

 protected:
  std::uint32_t SendPauseMs() const override { return 0; }
};

extern std::unique_ptr<Ti86Link> TheCalculator;

// Sets TheCalculator to none, then creates a Ti86Link for kind 'V' or a
// Ti83Link for 'S' on the port; false (and nothing created) for other kinds.
bool CreateCalculator(char kind, std::uint8_t port);
