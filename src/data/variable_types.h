// The type codes of the calculator's variables that are values, and the
// limits its memory puts on them.
#pragma once

#include <cstdint>

enum : std::uint8_t {
  kTypeReal = 0x00,
  kTypeComplex = 0x01,
  kTypeRealVector = 0x02,
  kTypeComplexVector = 0x03,
  kTypeRealList = 0x04,
  kTypeComplexList = 0x05,
  kTypeRealMatrix = 0x06,
  kTypeComplexMatrix = 0x07,
  kTypeRealConstant = 0x08,
  kTypeComplexConstant = 0x09,
  kTypeEquation = 0x0A,
  kTypeString = 0x0C,
  kTypePicture = 0x11,
  kTypeProgram = 0x12,
  kTypeBackup = 0x1D,
};

// An entry's size word counts its data: no variable holds more.
inline constexpr std::uint32_t kMaxVariableData = 0xFFFF;
// A vector's count and a matrix's sides are bytes.
inline constexpr int kMaxVectorLength = 255;
inline constexpr int kMaxMatrixSide = 255;
