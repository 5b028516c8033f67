// Ti86Link: the one object through which the program talks to the calculator
// and to saved files. A LinkPort with the TI-86 link protocol and the
// saved-file logic added; created by CreateCalculator into TheCalculator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "calc/dir_entry.h"
#include "calc/file_error.h"
#include "calc/saved_file.h"
#include "platform/dos.h"
#include "port/link_port.h"
#include "support/short_string.h"

// The progress procedure: total and done of the data packet moving.
using ProgressProc = void (*)(std::uint16_t total, std::uint16_t done);

// TimedOut after a packet the exchange did not expect.
inline constexpr std::uint8_t kLinkUnexpectedPacket = 2;

// Command bytes of the link protocol.
enum : std::uint8_t {
  kCmdVar = 0x06,
  kCmdCts = 0x09,
  kCmdData = 0x15,
  kCmdSkipExit = 0x36,
  kCmdAck = 0x56,
  kCmdErr = 0x5A,
  kCmdReady = 0x68,
  kCmdScreen = 0x6D,
  kCmdEot = 0x92,
  kCmdRequest = 0xA2,
  kCmdRequestToSend = 0xC9,
};

// The calculator's screen and the bitmap it is saved as.
inline constexpr int kCalcScreenBytes = 1024;
inline constexpr int kCalcScreenRowBytes = 16;
inline constexpr int kCalcScreenRows = 64;

// True for a name that ends in .png, in any case: the capture is saved as a
// PNG instead of the bitmap.
bool IsPngFileName(std::string_view file_name);
inline constexpr int kBitmapFileSize = 1086;

class Ti86Link : public LinkPort {
 public:
  explicit Ti86Link(std::uint8_t com_port);
  ~Ti86Link() override;

  // Virtual operations in slot order (slot 0 the destructor, slot 1
  // LinkPort::CheckTimeout). Link results are in TimedOut, file results in
  // FileError; a file failure closes DataFile. Where the contract needs saying:
  //  - ReadDirectory keeps the first 1024 entries of a longer listing and
  //    acknowledges the rest, so the link stays in step.
  //  - ReceiveVariableToFile appends an entry only once its data has arrived
  //    whole; a link failure leaves DataFile open and as it was, and a write
  //    failure (a full disk) cuts the entry off again and leaves it open too
  //    (FileError 2), so that FinishFile still makes a valid file of the
  //    entries before.
  //  - A file being written takes its name only when FinishFile completes
  //    it; failing, it is dropped (an earlier file of the name stays).
  //  - SendVariable records a refusal by the calculator in SendRefusal (with
  //    TimedOut 0); SendEntry then keeps DataFile open.
  //  - OpenFile refuses more than 1024 entries (kFileTooManyEntries) and sets
  //    FileDirLast to -1 for a file without entries.
  //  - SaveScreenBitmap writes the rows bottom first, as a bitmap stores them;
  //    an empty name is standard output; failures set FileError (10, 2, 12).
  virtual void ReceiveScreen();                                               // 2
  virtual void SaveScreenBitmap(std::string_view file_name);                  // 3
  virtual void RequestVariable(DirEntry entry);                               // 4
  virtual void ReadDirectory();                                               // 5
  virtual std::uint8_t ReceivePacketHeader();                                 // 6
  virtual void ReceiveDataPacket();                                           // 7
  virtual void ReceiveVarHeader();                                            // 8
  virtual void SendVariable();                                                // 9
  virtual void CreateFile(std::string_view file_name);                        // 10
  virtual void ReceiveVariableToFile(DirEntry entry);                         // 11
  virtual void CloseFile();                                                   // 12
  virtual void FinishFile();                                                  // 13
  virtual void OpenFile(std::string_view file_name);                          // 14
  virtual void ReadEntryHeader(DirEntry* entry);                              // 15
  virtual void SkipEntryData();                                               // 16
  virtual void SendEntryData();                                               // 17
  virtual void SendEntry();                                                   // 18
  virtual void ReadEntryHeaderByIndex(std::uint16_t index, DirEntry* entry);  // 19
  virtual void ReadEntryHeaderAt(std::int32_t offset, DirEntry* entry);       // 20
  virtual bool AtEndOfEntries();                                              // 21
  virtual String255 TypeExtension(std::uint8_t type_id);                      // 22
  virtual String255 TypeName(std::uint8_t type_id);                           // 23

  std::uint32_t FreeMemory = 0;
  std::array<DirEntry, kMaxDirEntries> CalcDir{};
  std::int16_t CalcDirLast = 0;
  // The saved-file half; its fields go by their design names here too.
  SavedFile Files{FormatFlag};
  std::array<DirEntry, kMaxDirEntries>& FileDir = Files.FileDir;
  std::int16_t& FileDirLast = Files.FileDirLast;
  ShortString<42>& Comment = Files.Comment;
  std::uint16_t PacketLength = 0;
  std::uint16_t& FileChecksum = Files.FileChecksum;
  std::uint16_t PacketChecksum = 0;
  VarHeader& Header = Files.Header;
  ProgressProc Progress = nullptr;
  FileHandle& DataFile = Files.DataFile;
  std::int32_t& LengthFieldPos = Files.LengthFieldPos;
  std::uint8_t& FileError = Files.FileError;
  std::int32_t& FirstEntryPos = Files.FirstEntryPos;
  bool& ReplacesFile = Files.ReplacesFile;

  // Gives up the saved file being written before any entry arrived: the
  // temporary file goes and an earlier file stays; a file written in place
  // (nothing was there to keep) is finished as a file without entries.
  void AbandonFile() { Files.AbandonFile(); }
  // Drops the saved file being written, whatever arrived: an earlier file of
  // the name stays as it was, and none is made where there was none.
  void DiscardFile() { Files.DiscardFile(); }
  // The variable's header into Header and its data into TransferBuffer
  // (Header.Size bytes), for a caller that keeps it in memory.
  void ReceiveVariable(DirEntry entry);
  // The received screen as a PNG (128 x 64, upright, dark pixels black);
  // failures set FileError as SaveScreenBitmap does.
  void SaveScreenPng(std::string_view file_name);
  // The code of the calculator's SKIP/EXIT when it refused the last
  // SendVariable (0x03: out of memory); 0 when it took the variable.
  std::uint8_t SendRefusal = 0;

  // Backups, and variables the calculator's user sends (backup_transfer.cpp,
  // backup_file.cpp). The calculator starts these; the caller waits for
  // ByteStarted first. A packet other than the one the exchange needs sets
  // TimedOut to kLinkUnexpectedPacket.
  //  - ReceiveIncomingPacket reads the calculator's next packet into
  //    IncomingCommand: a VAR is checked and acknowledged, and fills
  //    BackupParts (IncomingBackup) or Header; an EOT waits for AcknowledgeEot.
  //  - AcceptIncoming answers a VAR with CTS, RefuseIncoming with EXIT.
  //  - ReceiveIncomingVariableToFile accepts the variable of Header and
  //    appends it to DataFile as ReceiveVariableToFile does.
  //  - CreateBackupFile starts the file; ReceiveBackupPart adds one part;
  //    FinishBackupFile completes it and puts it in place of any earlier
  //    one; AbandonBackupFile drops it.
  //  - OpenFile recognises a backup file (FileIsBackup, BackupParts, one
  //    FileDir entry); SendBackupHeader, ReceiveBackupAnswer (a refusal in
  //    SendRefusal) and SendBackupPart restore it.
  void ReceiveIncomingPacket();
  void AcceptIncoming();
  void RefuseIncoming();
  void AcknowledgeEot();
  void ReceiveIncomingVariableToFile();
  void CreateBackupFile(std::string_view file_name) { Files.CreateBackupFile(file_name); }
  void ReceiveBackupPart(int part);
  void FinishBackupFile() { FinishFile(); }
  void AbandonBackupFile() { Files.AbandonBackupFile(); }
  void SendBackupHeader();
  void ReceiveBackupAnswer();
  void SendBackupPart(int part);
  // Whether a part moves at all: the third only when it holds data.
  bool BackupPartPresent(int part) const { return Files.BackupPartPresent(part); }
  // The parts' lengths added up.
  std::int32_t BackupBytes() const { return Files.BackupBytes(); }

  std::uint8_t IncomingCommand = 0;
  bool IncomingBackup = false;
  // System data, user data, user data beyond 64 KB, variable table.
  std::array<std::uint16_t, 4>& BackupParts = Files.BackupParts;
  bool& FileIsBackup = Files.FileIsBackup;
  std::array<std::int32_t, 4>& BackupPartPos = Files.BackupPartPos;

 protected:
  // Calls Progress when one is installed.
  void ReportProgress(std::uint16_t total, std::uint16_t done) const;
  // True after data byte i (1-based) of a packet: 80, 159, 238, ...
  static bool IsProgressPoint(std::uint32_t i) { return i >= 80 && (i - 80) % 79 == 0; }

  // The pause between the request to send and the calculator's replies.
  virtual std::uint32_t SendPauseMs() const { return 100; }

 private:
  // Link steps that stop at the first byte that fails; true when all moved.
  bool SendBytes(const std::uint8_t* bytes, std::size_t count);
  bool ReceiveBytes(std::uint8_t* bytes, std::size_t count);  // nullptr: discard
  // Reads a packet's checksum and answers ACK when it equals sum, else ERR.
  bool ReceiveChecksumAndReply(std::uint16_t sum);
  // A SKIP/EXIT in place of the calculator's reply to a request to send: read,
  // acknowledged and recorded in SendRefusal. True when command was one.
  bool TakeRefusal(std::uint8_t command, std::uint16_t length);

  // DataFile steps of the saved-file half.
  bool ReadDataFile(void* buffer, std::uint32_t count) { return Files.ReadDataFile(buffer, count); }
  bool WriteDataFile(const void* buffer, std::uint32_t count) {
    return Files.WriteDataFile(buffer, count);
  }
  bool CloseDataFile() { return Files.CloseDataFile(); }
  void FailFile(std::uint8_t code) { Files.FailFile(code); }
  void DropUnfinishedFile(std::uint8_t code) { Files.DropUnfinishedFile(code); }
  bool CutDataFile(std::uint32_t position) { return Files.CutDataFile(position); }
  // Appends the entry of Header with the data in TransferBuffer to DataFile.
  void WriteReceivedEntry();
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

// Drops an object left by an earlier run without its last words: the run that
// made it has ended, and with it the COM port use it counted.
void DiscardCalculator();
