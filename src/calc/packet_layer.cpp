// The packet layer: packet headers from the calculator, and the two packets
// with data that are verified, answered and taken again until they arrive
// whole (the variable header and the variable data).
#include "calc/ti86_link.h"

namespace {

// Index after which the name starts, by the sender's machine ID. An unknown
// sender is taken to use the TI-86 layout.
std::uint32_t NameThreshold(std::uint8_t machine_id) {
  return (machine_id == 0x82 || machine_id == 0x83) ? 2 : 3;
}

bool HasNameLengthByte(std::uint8_t machine_id) { return machine_id != 0x82 && machine_id != 0x83; }

}  // namespace

std::uint8_t Ti86Link::ReceivePacketHeader() {
  const std::uint8_t id = ReceiveByte();
  if (TimedOut != 0) return 0;
  MachineId = id;
  const std::uint8_t command = ReceiveByte();
  if (TimedOut != 0) return command;
  const std::uint8_t length_lo = ReceiveByte();
  if (TimedOut != 0) return command;
  PacketLength = static_cast<std::uint16_t>((PacketLength & 0xFF00) | length_lo);
  const std::uint8_t length_hi = ReceiveByte();
  if (TimedOut != 0) return command;
  PacketLength = static_cast<std::uint16_t>(length_lo | (length_hi << 8));
  return command;
}

bool Ti86Link::ReceiveChecksumAndReply(std::uint16_t sum) {
  const std::uint8_t lo = ReceiveByte();
  if (TimedOut != 0) return false;
  const std::uint8_t hi = ReceiveByte();
  if (TimedOut != 0) return false;
  const bool good = static_cast<std::uint16_t>(lo | (hi << 8)) == sum;
  SendHeader(good ? kCmdAck : kCmdErr);
  return good;
}

void Ti86Link::ReceiveVarHeader() {
  const std::uint32_t length = PacketLength;
  const std::uint32_t threshold = NameThreshold(MachineId);
  for (;;) {
    std::uint16_t sum = 0;
    Header.Name.Clear();
    Header.NameLength = 8;
    Header.TypeId = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t value = ReceiveByte();
      if (TimedOut != 0) return;
      sum = static_cast<std::uint16_t>(sum + value);
      if (i > threshold && i <= Header.NameLength + 3u && value != 0) {
        Header.Name.PushBack(static_cast<char>(value));
      }
      if (i == 2) Header.TypeId = value;
      // Names are at most 8 characters; longer ones are read in full and cut.
      if (i == 3 && HasNameLengthByte(MachineId)) Header.NameLength = value < 8 ? value : 8;
    }
    const bool good = ReceiveChecksumAndReply(sum);
    if (TimedOut != 0) return;
    if (good) break;
  }
  Header.HeaderLength = static_cast<std::uint16_t>(Header.NameLength + 4);
}

void Ti86Link::ReceiveDataPacket() {
  const std::uint16_t length = PacketLength;
  for (;;) {
    std::uint16_t sum = 0;
    ReportProgress(length, 0);
    for (std::uint32_t i = 1; i <= length; ++i) {
      const std::uint8_t value = ReceiveByte();
      if (TimedOut != 0) return;
      TransferBuffer[i - 1] = value;
      sum = static_cast<std::uint16_t>(sum + value);
      if (IsProgressPoint(i)) ReportProgress(length, static_cast<std::uint16_t>(i));
    }
    ReportProgress(length, length);
    const bool good = ReceiveChecksumAndReply(sum);
    if (TimedOut != 0 || good) return;
  }
}
