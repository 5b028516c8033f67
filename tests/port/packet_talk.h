// Just enough of the calculator's packet protocol, spoken byte by byte through
// a LinkPort, for the link tests and benchmarks to move whole variables to and
// from the virtual TI-86 without the calculator protocol module.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "port/link_port.h"

namespace port_test {

inline constexpr std::uint8_t kAck = 0x56;
inline constexpr std::uint8_t kCts = 0x09;
inline constexpr std::uint8_t kData = 0x15;
inline constexpr std::uint8_t kVar = 0x06;
inline constexpr std::uint8_t kEot = 0x92;
inline constexpr std::uint8_t kRequest = 0xA2;
inline constexpr std::uint8_t kRequestToSend = 0xC9;
inline constexpr std::uint8_t kRequestAnyType = 0x1E;

// Sends the bytes in order; false at the first that fails.
inline bool SendBytes(LinkPort& link, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    link.SendByte(byte);
    if (link.TimedOut != 0) return false;
  }
  return true;
}

inline std::uint16_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint16_t sum = 0;
  for (std::uint8_t byte : bytes) sum = static_cast<std::uint16_t>(sum + byte);
  return sum;
}

// The header of a packet with data: machine ID, command, length.
inline bool SendDataHeader(LinkPort& link, std::uint8_t command, std::size_t length) {
  const std::uint8_t header[4] = {static_cast<std::uint8_t>(link.MachineId - 0x80), command,
                                  static_cast<std::uint8_t>(length & 0xFF),
                                  static_cast<std::uint8_t>(length >> 8)};
  return SendBytes(link, header);
}

inline bool SendChecksum(LinkPort& link, std::uint16_t sum) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(sum & 0xFF),
                                 static_cast<std::uint8_t>(sum >> 8)};
  return SendBytes(link, bytes);
}

inline bool SendDataPacket(LinkPort& link, std::uint8_t command,
                           std::span<const std::uint8_t> data) {
  return SendDataHeader(link, command, data.size()) && SendBytes(link, data) &&
         SendChecksum(link, Checksum(data));
}

// Reads a header; true when it arrived with the expected command.
inline bool ExpectHeader(LinkPort& link, std::uint8_t command, std::uint16_t* length = nullptr) {
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  const std::uint8_t got = link.ReceiveHeader(&lo, &hi);
  if (link.TimedOut != 0 || got != command) return false;
  if (length != nullptr) *length = static_cast<std::uint16_t>(lo | hi << 8);
  return true;
}

// Reads length data bytes and the checksum; true when all arrived and match.
inline bool ReceiveData(LinkPort& link, std::uint16_t length, std::vector<std::uint8_t>* data) {
  data->clear();
  data->reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    data->push_back(link.ReceiveByte());
    if (link.TimedOut != 0) return false;
  }
  const std::uint8_t lo = link.ReceiveByte();
  if (link.TimedOut != 0) return false;
  const std::uint8_t hi = link.ReceiveByte();
  if (link.TimedOut != 0) return false;
  return static_cast<std::uint16_t>(lo | hi << 8) == Checksum(*data);
}

// A 12-byte variable header: size, type, name length, name padded to 8.
inline std::vector<std::uint8_t> PaddedHeader(std::uint16_t size, std::uint8_t type,
                                              std::string_view name, std::uint8_t pad) {
  std::vector<std::uint8_t> header = {static_cast<std::uint8_t>(size & 0xFF),
                                      static_cast<std::uint8_t>(size >> 8), type,
                                      static_cast<std::uint8_t>(name.size())};
  header.insert(header.end(), name.begin(), name.end());
  header.resize(12, pad);
  return header;
}

// The exchange that sends one variable, up to the point where its data bytes
// are due: request to send, the calculator's ACK and CTS, our ACK, and the
// DATA packet's header.
inline bool BeginSendVariable(LinkPort& link, std::string_view name, std::uint8_t type,
                              std::uint16_t size) {
  return SendDataPacket(link, kRequestToSend, PaddedHeader(size, type, name, ' ')) &&
         ExpectHeader(link, kAck) && ExpectHeader(link, kCts) &&
         (link.SendHeader(kAck), link.TimedOut == 0) && SendDataHeader(link, kData, size);
}

// After the data bytes: the checksum, the calculator's ACK, and EOT.
inline bool FinishSendVariable(LinkPort& link, std::uint16_t sum) {
  return SendChecksum(link, sum) && ExpectHeader(link, kAck) &&
         (link.SendHeader(kEot), link.TimedOut == 0);
}

// The exchange that receives one variable, up to the point where its data
// bytes arrive: request, ACK, the VAR packet and our ACK, CTS, ACK, and the
// DATA packet's header, whose length is stored in size.
inline bool BeginReceiveVariable(LinkPort& link, std::string_view name, std::uint16_t* size) {
  std::vector<std::uint8_t> var_header;
  std::uint16_t var_length = 0;
  return SendDataPacket(link, kRequest, PaddedHeader(0, kRequestAnyType, name, 0)) &&
         ExpectHeader(link, kAck) && ExpectHeader(link, kVar, &var_length) &&
         ReceiveData(link, var_length, &var_header) &&
         (link.SendHeader(kAck), link.TimedOut == 0) &&
         (link.SendHeader(kCts), link.TimedOut == 0) && ExpectHeader(link, kAck) &&
         ExpectHeader(link, kData, size);
}

// After the data bytes and their checksum: our ACK.
inline bool FinishReceiveVariable(LinkPort& link) {
  link.SendHeader(kAck);
  return link.TimedOut == 0;
}

}  // namespace port_test
