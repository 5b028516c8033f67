// The link protocol's command bytes and SKIP/EXIT codes as the virtual TI-86
// speaks them (its own copy: it stands for an independent peer and shares
// nothing with the program).
#pragma once

#include <cstdint>

namespace vcalc::packet {

inline constexpr std::uint8_t kVar = 0x06;
inline constexpr std::uint8_t kCts = 0x09;
inline constexpr std::uint8_t kData = 0x15;
inline constexpr std::uint8_t kSkipExit = 0x36;
inline constexpr std::uint8_t kAck = 0x56;
inline constexpr std::uint8_t kErr = 0x5A;
inline constexpr std::uint8_t kReady = 0x68;
inline constexpr std::uint8_t kScreen = 0x6D;
inline constexpr std::uint8_t kDelete = 0x88;
inline constexpr std::uint8_t kEot = 0x92;
inline constexpr std::uint8_t kRequest = 0xA2;
inline constexpr std::uint8_t kRequestToSend = 0xC9;

// The variable types a request names instead of a variable's own.
inline constexpr std::uint8_t kDirectoryType = 0x15;
inline constexpr std::uint8_t kAnyType = 0x1E;

// The one data byte of SKIP/EXIT.
inline constexpr std::uint8_t kExitCode = 0x01;
inline constexpr std::uint8_t kSkipCode = 0x02;
inline constexpr std::uint8_t kOutOfMemoryCode = 0x03;

}  // namespace vcalc::packet
