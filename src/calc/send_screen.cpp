// The exchanges that write to the calculator or fetch its screen: the send of
// one variable (from the buffer or from the open saved file), the screen
// capture and the bitmap it is saved as.
#include <algorithm>
#include <array>

#include "calc/saved_file_output.h"
#include "calc/ti86_link.h"
#include "platform/clock.h"

namespace {

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLong(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool Ti86Link::TakeRefusal(std::uint8_t command, std::uint16_t length) {
  if (command != kCmdSkipExit) return false;
  // Read the refusal to its end and acknowledge it, so that the calculator
  // goes back to its home screen; nothing more is sent.
  std::uint8_t code = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint8_t value = ReceiveByte();
    if (TimedOut != 0) return true;
    if (i == 0) code = value;
  }
  if (!ReceiveBytes(nullptr, 2)) return true;
  SendHeader(kCmdAck);
  if (TimedOut != 0) return true;
  SendRefusal = code != 0 ? code : 0x01;  // a refusal without a code counts as exit
  return true;
}

void Ti86Link::SendVariable() {
  SendRefusal = 0;
  ReadDirectory();
  if (TimedOut != 0) return;

  const std::uint8_t name_length = std::min<std::uint8_t>(Header.NameLength, 8);
  Header.Name.SetLength(Header.NameLength);
  char* name = Header.Name.storage();
  std::fill(name + name_length, name + 8, ' ');
  std::array<std::uint8_t, 18> request{0x06, kCmdRequestToSend, 0x0C, 0x00};
  PutWord(&request[4], Header.Size);
  request[6] = Header.TypeId;
  request[7] = Header.NameLength;
  for (std::size_t j = 0; j < 8; ++j) request[8 + j] = static_cast<std::uint8_t>(name[j]);
  PacketChecksum = 0;
  for (std::size_t i = 4; i < 16; ++i)
    PacketChecksum = static_cast<std::uint16_t>(PacketChecksum + request[i]);
  PutWord(&request[16], PacketChecksum);
  if (!SendBytes(request.data(), request.size())) return;

  PauseMs(SendPauseMs());
  for (int reply = 0; reply < 2; ++reply) {
    std::uint8_t length_lo = 0;
    std::uint8_t length_hi = 0;
    const std::uint8_t command = ReceiveHeader(&length_lo, &length_hi);
    if (TimedOut != 0) return;
    if (TakeRefusal(command, static_cast<std::uint16_t>(length_lo | (length_hi << 8)))) return;
  }
  MachineId = 0x86;
  SendHeader(kCmdAck);
  if (TimedOut != 0) return;

  std::array<std::uint8_t, 4> data_header{0x06, kCmdData};
  PutWord(&data_header[2], Header.Size);
  if (!SendBytes(data_header.data(), data_header.size())) return;
  const std::uint16_t length = Header.Size;
  PacketChecksum = 0;
  ReportProgress(length, 0);
  for (std::uint32_t i = 1; i <= length; ++i) {
    const std::uint8_t value = TransferBuffer[i - 1];
    SendByte(value);
    if (TimedOut != 0) return;
    PacketChecksum = static_cast<std::uint16_t>(PacketChecksum + value);
    if (IsProgressPoint(i)) ReportProgress(length, static_cast<std::uint16_t>(i));
  }
  ReportProgress(length, length);
  std::array<std::uint8_t, 2> checksum{};
  PutWord(checksum.data(), PacketChecksum);
  if (!SendBytes(checksum.data(), checksum.size())) return;

  std::uint8_t length_lo = 0;
  std::uint8_t length_hi = 0;
  ReceiveHeader(&length_lo, &length_hi);
  if (TimedOut != 0) return;
  SendHeader(kCmdEot);
}

void Ti86Link::SendEntry() {
  FileError = 0;
  SendEntryData();
}

void Ti86Link::SendEntryData() {
  std::uint8_t size[2];
  if (!ReadDataFile(size, 2)) {
    FailFile(kFileReadFailed);
    return;
  }
  Header.Size = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
  if (!ReadDataFile(TransferBuffer, Header.Size)) {
    FailFile(kFileReadFailed);
    return;
  }
  SendVariable();
  if (TimedOut != 0) CloseDataFile();
}

void Ti86Link::ReceiveScreen() {
  MachineId = 0x86;
  SendHeader(kCmdScreen);
  if (TimedOut != 0) return;
  for (int reply = 0; reply < 2; ++reply) {
    std::uint8_t length_lo = 0;
    std::uint8_t length_hi = 0;
    ReceiveHeader(&length_lo, &length_hi);
    if (TimedOut != 0) return;
  }
  if (!ReceiveBytes(TransferBuffer, kCalcScreenBytes)) return;
  if (!ReceiveBytes(nullptr, 2)) return;
  SendHeader(kCmdAck);
}

void Ti86Link::SaveScreenBitmap(std::string_view file_name) {
  FileError = 0;
  std::array<std::uint8_t, 62> head{'B', 'M'};
  PutLong(&head[2], kBitmapFileSize);
  PutLong(&head[10], 62);  // offset of the pixels
  PutLong(&head[14], 40);  // information-header size
  PutLong(&head[18], 128);
  PutLong(&head[22], kCalcScreenRows);
  PutWord(&head[26], 1);  // planes
  PutWord(&head[28], 1);  // bits per pixel
  PutLong(&head[34], kCalcScreenBytes);
  PutLong(&head[38], 1000);  // pixels per metre
  PutLong(&head[42], 1000);
  PutLong(&head[46], 2);                  // colours used
  PutLong(&head[50], 2);                  // important colours
  head[54] = head[55] = head[56] = 0xFF;  // colour 0 white, colour 1 black

  // The bitmap holds its bottom row first; the calculator sends its top row
  // first.
  std::array<std::uint8_t, kCalcScreenBytes> pixels{};
  for (int row = 0; row < kCalcScreenRows; ++row) {
    std::copy_n(TransferBuffer + row * kCalcScreenRowBytes, kCalcScreenRowBytes,
                pixels.data() + (kCalcScreenRows - 1 - row) * kCalcScreenRowBytes);
  }

  // Its own handle: a saved file the object has open stays untouched.
  FileError = WriteWholeFile(file_name, [&head, &pixels](FileHandle file) {
    const auto write = [file](const std::uint8_t* bytes, std::uint32_t count) {
      std::uint32_t done = 0;
      return FileWrite(file, bytes, count, &done) && done == count;
    };
    return write(head.data(), 54) && write(head.data() + 54, 8) &&
           write(pixels.data(), kCalcScreenBytes);
  });
}
