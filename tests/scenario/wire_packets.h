// The virtual TI-86's wire log cut into packets, one direction at a time, with
// each packet's place in the log: where a clean run's exchanges lie, so a
// fault can be aimed at the middle of one, and which of them completed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vcalc/wire_log.h"

namespace scenario {

struct WirePacket {
  vcalc::Direction direction;
  std::uint8_t command = 0;
  std::uint16_t length = 0;    // the header's length field
  bool has_data = false;       // data and checksum follow the header
  std::size_t first = 0;       // log index of the first header byte
  std::size_t data_first = 0;  // log index of the first data byte
  bool complete = false;       // every byte of it is in the log
  std::vector<std::uint8_t> data;
};

// Whether a packet with this command carries data and a checksum: VAR, DATA
// and SKIP/EXIT from the calculator; REQ, RTS, DATA and, for a backup and a
// refused send, VAR and SKIP/EXIT from the PC.
inline bool CarriesData(vcalc::Direction direction, std::uint8_t command) {
  if (direction == vcalc::Direction::kToPc) {
    return command == 0x06 || command == 0x15 || command == 0x36;
  }
  return command == 0xA2 || command == 0xC9 || command == 0x15 || command == 0x06 ||
         command == 0x36;
}

// The packets of one direction in log order. Only a stream without
// retransmissions parses into the real packets (a clean run, or the PC's side
// of any run: the PC always sends whole packets, a cut one last).
inline std::vector<WirePacket> PacketsOf(const vcalc::WireLog& log, vcalc::Direction direction) {
  std::vector<WirePacket> packets;
  std::size_t need = 0;  // bytes still to come of the packet in hand
  std::uint8_t header[4] = {};
  int header_count = 0;
  for (std::size_t i = 0; i < log.bytes().size(); ++i) {
    const vcalc::WireByte& byte = log.bytes()[i];
    if (byte.direction != direction) continue;
    if (need > 0) {
      WirePacket& p = packets.back();
      if (p.data.size() < p.length) p.data.push_back(byte.value);
      if (--need == 0) p.complete = true;
      continue;
    }
    if (header_count == 0) {
      packets.push_back({direction, 0, 0, false, i, 0, false, {}});
    }
    header[header_count++] = byte.value;
    if (header_count < 4) continue;
    header_count = 0;
    WirePacket& p = packets.back();
    p.command = header[1];
    p.length = static_cast<std::uint16_t>(header[2] | (header[3] << 8));
    p.has_data = CarriesData(direction, p.command);
    p.data_first = i + 1;
    need = p.has_data ? std::size_t{p.length} + 2 : 0;
    if (need == 0) p.complete = true;
  }
  return packets;
}

}  // namespace scenario
