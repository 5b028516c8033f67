// The exchanges that read from the calculator: the directory with the free
// memory, the request for one variable, and the receive of a variable into
// the saved file being written.
#include <algorithm>
#include <array>

#include "calc/ti86_link.h"

namespace {

// Filler of the name field in a request: zero bytes.
void PutRequestName(const DirEntry& entry, std::uint8_t* field, std::uint8_t name_length) {
  std::fill_n(field, 8, 0);
  for (std::size_t j = 0; j < name_length; ++j) {
    field[j] = static_cast<std::uint8_t>(j < entry.Name.size() ? entry.Name[j] : 0);
  }
}

}  // namespace

bool Ti86Link::SendBytes(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    SendByte(bytes[i]);
    if (TimedOut != 0) return false;
  }
  return true;
}

bool Ti86Link::ReceiveBytes(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t value = ReceiveByte();
    if (TimedOut != 0) return false;
    if (bytes != nullptr) bytes[i] = value;
  }
  return true;
}

void Ti86Link::ReadDirectory() {
  static constexpr std::uint8_t kDirectoryRequest[] = {0x06, kCmdRequest, 0x05, 0x00, 0x00, 0x00,
                                                       0x15, 0x01,        0x00, 0x16, 0x00};
  static constexpr std::uint8_t kAck[] = {0x06, kCmdAck, 0x00, 0x00};
  TimedOut = 0;
  if (!SendBytes(kDirectoryRequest, sizeof kDirectoryRequest)) return;
  // The calculator's ACK and the header of its free-memory packet.
  if (!ReceiveBytes(nullptr, 8)) return;
  std::uint8_t memory[3];
  if (!ReceiveBytes(memory, 3)) return;
  // Top byte first, then the low 16 bits.
  FreeMemory = (std::uint32_t{memory[0]} << 16) | memory[1] | (std::uint32_t{memory[2]} << 8);
  if (!ReceiveBytes(nullptr, 2)) return;
  if (!SendBytes(kAck, sizeof kAck)) return;

  // Past the table's end the listing is still acknowledged to its end, so the
  // link stays in step; the entries beyond the first 1024 are dropped.
  std::int32_t count = 0;
  CalcDirLast = 0;
  for (;;) {
    std::uint8_t length_lo = 0;
    std::uint8_t length_hi = 0;
    const std::uint8_t command = ReceiveHeader(&length_lo, &length_hi);
    if (TimedOut != 0) return;
    if (command != kCmdVar) {
      SendBytes(kAck, sizeof kAck);
      CalcDirLast = static_cast<std::int16_t>(count - 1);
      return;
    }
    std::array<std::uint8_t, 14> packet{};
    if (!ReceiveBytes(packet.data(), packet.size())) return;
    if (count < kMaxDirEntries) {
      DirEntry entry;
      entry.Size = static_cast<std::uint16_t>(packet[0] | (packet[1] << 8));
      entry.TypeId = packet[2];
      entry.NameLength = std::min<std::uint8_t>(packet[3], 8);
      // Blanks are filler, not name characters.
      for (std::size_t j = 0; j < 8; ++j) {
        if (packet[4 + j] != 0x20) entry.Name.storage()[j] = static_cast<char>(packet[4 + j]);
      }
      entry.Name.SetLength(entry.NameLength);
      CalcDir[static_cast<std::size_t>(count)] = entry;
    }
    if (!SendBytes(kAck, sizeof kAck)) return;
    if (count < kMaxDirEntries) ++count;
    // A failure later in the listing leaves the number of entries completed,
    // kept within the table.
    CalcDirLast = static_cast<std::int16_t>(std::min(count, kMaxDirEntries - 1));
  }
}

void Ti86Link::RequestVariable(DirEntry entry) {
  TimedOut = 0;
  const std::uint8_t name_length = std::min<std::uint8_t>(entry.NameLength, 8);
  std::array<std::uint8_t, 18> packet{0x06, kCmdRequest, 0x0C, 0x00, 0x00, 0x00, 0x1E, name_length};
  PutRequestName(entry, packet.data() + 8, name_length);
  std::uint16_t sum = 0;
  for (std::size_t i = 4; i < 16; ++i) sum = static_cast<std::uint16_t>(sum + packet[i]);
  packet[16] = static_cast<std::uint8_t>(sum & 0xFF);
  packet[17] = static_cast<std::uint8_t>(sum >> 8);
  SendBytes(packet.data(), packet.size());
}

void Ti86Link::ReceiveVariableToFile(DirEntry entry) {
  FileError = 0;
  ReceiveVariable(entry);
  // A link failure leaves the file open and as it was, holding only whole
  // entries, so that the caller can still finish it.
  if (TimedOut != 0) return;
  WriteReceivedEntry();
}

void Ti86Link::ReceiveVariable(DirEntry entry) {
  RequestVariable(entry);
  if (TimedOut != 0) return;
  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  ReceivePacketHeader();
  if (TimedOut != 0) return;
  ReceiveVarHeader();
  if (TimedOut != 0) return;
  SendHeader(kCmdCts);
  if (TimedOut != 0) return;
  ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  ReceivePacketHeader();
  if (TimedOut != 0) return;
  Header.Size = PacketLength;
  Header.HeaderLength = static_cast<std::uint16_t>(Header.NameLength + 4);
  ReceiveDataPacket();
}

void Ti86Link::WriteReceivedEntry() {
  std::array<std::uint8_t, 16> head{};
  std::size_t n = 0;
  head[n++] = static_cast<std::uint8_t>(Header.HeaderLength & 0xFF);
  head[n++] = static_cast<std::uint8_t>(Header.HeaderLength >> 8);
  head[n++] = static_cast<std::uint8_t>(Header.Size & 0xFF);
  head[n++] = static_cast<std::uint8_t>(Header.Size >> 8);
  head[n++] = Header.TypeId;
  head[n++] = Header.NameLength;
  for (std::size_t j = 0; j < Header.NameLength; ++j) {
    head[n++] = static_cast<std::uint8_t>(j < Header.Name.size() ? Header.Name[j] : 0);
  }
  head[n++] = static_cast<std::uint8_t>(Header.Size & 0xFF);
  head[n++] = static_cast<std::uint8_t>(Header.Size >> 8);
  std::uint32_t entry_at = 0;
  const bool placed = FilePosition(DataFile, &entry_at);
  if (!WriteDataFile(head.data(), static_cast<std::uint32_t>(n)) ||
      !WriteDataFile(TransferBuffer, Header.Size)) {
    // Whatever of the entry reached the file goes again, so that no entry
    // is ever cut short in a finished file.
    if (placed && CutDataFile(entry_at)) {
      FileError = kFileWriteFailed;
      return;
    }
    DropUnfinishedFile(kFileWriteFailed);
  }
}
