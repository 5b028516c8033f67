// The exchanges the calculator's user starts: a backup of the whole memory,
// and variables sent from its LINK menu; and the restore of a backup, where
// the calculator asks its user before it takes one. No EOT follows a backup
// either way.
#include <array>

#include "calc/saved_file_format.h"
#include "calc/ti86_link.h"

namespace {

// Answers to ERR for one part before the restore is given up.
constexpr int kMaxPartResends = 10;

std::uint16_t WordAt(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

void Ti86Link::ReceiveIncomingPacket() {
  TimedOut = 0;
  IncomingBackup = false;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  IncomingCommand = ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  PacketLength = static_cast<std::uint16_t>(length_lo | (length_hi << 8));
  if (IncomingCommand == kCmdEot) return;
  if (IncomingCommand != kCmdVar || PacketLength < 4) {
    TimedOut = kLinkUnexpectedPacket;
    return;
  }
  // The header's first bytes are kept; a longer one is read in full.
  std::array<std::uint8_t, 16> head{};
  for (;;) {
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < PacketLength; ++i) {
      const std::uint8_t value = ReceiveByte();
      if (TimedOut != 0) return;
      sum = static_cast<std::uint16_t>(sum + value);
      if (i < head.size()) head[i] = value;
    }
    const bool good = ReceiveChecksumAndReply(sum);
    if (TimedOut != 0) return;
    if (good) break;
  }
  if (PacketLength >= saved_file::kBackupHeaderSize && head[2] == saved_file::kBackupType) {
    IncomingBackup = true;
    BackupParts = {WordAt(&head[0]), WordAt(&head[3]), WordAt(&head[5]), WordAt(&head[7])};
    return;
  }
  Header = DirEntry{};
  Header.Size = WordAt(&head[0]);
  Header.TypeId = head[2];
  // The name as long as its length byte says; some calculators pad it.
  std::size_t length = head[3];
  if (length > 8) length = 8;
  if (length > PacketLength - 4u) length = PacketLength - 4u;
  for (std::size_t j = 0; j < length; ++j) Header.Name.PushBack(static_cast<char>(head[4 + j]));
  Header.NameLength = static_cast<std::uint8_t>(Header.Name.size());
  Header.HeaderLength = static_cast<std::uint16_t>(Header.NameLength + 4);
}

void Ti86Link::AcceptIncoming() {
  TimedOut = 0;
  SendHeader(kCmdCts);
  if (TimedOut != 0) return;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  ReceiveHeader(&length_lo, &length_hi);
}

void Ti86Link::RefuseIncoming() {
  static constexpr std::uint8_t kExit[] = {0x06, kCmdSkipExit, 0x01, 0x00, 0x01, 0x01, 0x00};
  TimedOut = 0;
  if (!SendBytes(kExit, sizeof kExit)) return;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  ReceiveHeader(&length_lo, &length_hi);
}

void Ti86Link::AcknowledgeEot() {
  TimedOut = 0;
  SendHeader(kCmdAck);
}

void Ti86Link::ReceiveIncomingVariableToFile() {
  FileError = 0;
  AcceptIncoming();
  if (TimedOut != 0) return;
  const std::uint8_t command = ReceivePacketHeader();
  if (TimedOut != 0) return;
  if (command != kCmdData) {
    TimedOut = kLinkUnexpectedPacket;
    return;
  }
  Header.Size = PacketLength;
  ReceiveDataPacket();
  if (TimedOut != 0) return;
  WriteReceivedEntry();
}

void Ti86Link::ReceiveBackupPart(int part) {
  FileError = 0;
  TimedOut = 0;
  const std::uint8_t command = ReceivePacketHeader();
  if (TimedOut != 0) return;
  const std::uint16_t length = BackupParts[static_cast<std::size_t>(part)];
  if (command != kCmdData || PacketLength != length) {
    TimedOut = kLinkUnexpectedPacket;
    return;
  }
  ReceiveDataPacket();
  if (TimedOut != 0) return;
  const std::uint8_t field[2] = {static_cast<std::uint8_t>(length & 0xFF),
                                 static_cast<std::uint8_t>(length >> 8)};
  if (!WriteDataFile(field, 2) || !WriteDataFile(TransferBuffer, length)) {
    FailFile(kFileWriteFailed);
  }
}

void Ti86Link::SendBackupHeader() {
  TimedOut = 0;
  SendRefusal = 0;
  MachineId = 0x86;
  std::array<std::uint8_t, 4 + saved_file::kBackupHeaderSize + 2> packet{
      0x06, kCmdVar, saved_file::kBackupHeaderSize, 0x00};
  const std::uint16_t fields[] = {BackupParts[0], BackupParts[1], BackupParts[2], BackupParts[3]};
  std::uint8_t* at = &packet[4];
  for (int i = 0; i < 4; ++i) {
    *at++ = static_cast<std::uint8_t>(fields[i] & 0xFF);
    *at++ = static_cast<std::uint8_t>(fields[i] >> 8);
    if (i == 0) *at++ = saved_file::kBackupType;
  }
  std::uint16_t sum = 0;
  for (std::size_t i = 4; i < 4 + saved_file::kBackupHeaderSize; ++i) {
    sum = static_cast<std::uint16_t>(sum + packet[i]);
  }
  *at++ = static_cast<std::uint8_t>(sum & 0xFF);
  *at = static_cast<std::uint8_t>(sum >> 8);
  if (!SendBytes(packet.data(), packet.size())) return;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  const std::uint8_t command = ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  // A calculator that cannot take a backup now may refuse it at once.
  if (TakeRefusal(command, static_cast<std::uint16_t>(length_lo | (length_hi << 8)))) return;
  if (command != kCmdAck) TimedOut = kLinkUnexpectedPacket;
}

void Ti86Link::ReceiveBackupAnswer() {
  TimedOut = 0;
  SendRefusal = 0;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  const std::uint8_t command = ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  if (TakeRefusal(command, static_cast<std::uint16_t>(length_lo | (length_hi << 8)))) return;
  if (command != kCmdCts) {
    TimedOut = kLinkUnexpectedPacket;
    return;
  }
  SendHeader(kCmdAck);
}

void Ti86Link::SendBackupPart(int part) {
  FileError = 0;
  TimedOut = 0;
  const std::size_t index = static_cast<std::size_t>(part);
  const std::uint16_t length = BackupParts[index];
  if (!FileSeek(DataFile, static_cast<std::uint32_t>(BackupPartPos[index]))) {
    FailFile(kFileSeekFailed);
    return;
  }
  if (!ReadDataFile(TransferBuffer, length)) {
    FailFile(kFileReadFailed);
    return;
  }
  const std::uint8_t head[4] = {0x06, kCmdData, static_cast<std::uint8_t>(length & 0xFF),
                                static_cast<std::uint8_t>(length >> 8)};
  if (!SendBytes(head, sizeof head)) return;
  // After ERR the data and the checksum go again, without a new header.
  for (int sending = 0;; ++sending) {
    std::uint16_t sum = 0;
    ReportProgress(length, 0);
    for (std::uint32_t i = 1; i <= length; ++i) {
      const std::uint8_t value = TransferBuffer[i - 1];
      SendByte(value);
      if (TimedOut != 0) return;
      sum = static_cast<std::uint16_t>(sum + value);
      if (IsProgressPoint(i)) ReportProgress(length, static_cast<std::uint16_t>(i));
    }
    ReportProgress(length, length);
    const std::uint8_t checksum[2] = {static_cast<std::uint8_t>(sum & 0xFF),
                                      static_cast<std::uint8_t>(sum >> 8)};
    if (!SendBytes(checksum, 2)) return;
    std::uint8_t length_lo = 0;
    std::uint8_t length_hi = 0;
    const std::uint8_t reply = ReceiveHeader(&length_lo, &length_hi);
    if (TimedOut != 0) return;
    if (reply == kCmdAck) return;
    if (reply != kCmdErr || sending == kMaxPartResends) {
      TimedOut = kLinkUnexpectedPacket;
      return;
    }
  }
}
