// The layout of saved files, shared by the writer and the reader: signature,
// comment, data length, the entries, and a 16-bit sum of the data area.
#pragma once

#include <cstddef>
#include <cstdint>

namespace saved_file {

inline constexpr std::size_t kSignatureLength = 11;
// Written in the standard form; read as standard too with 1A 0C 00.
inline constexpr std::uint8_t kStandardSignature[kSignatureLength] = {
    '*', '*', 'T', 'I', '8', '6', '*', '*', 0x1A, 0x0A, 0x00};
inline constexpr std::uint8_t kStandardSignatureAlt[kSignatureLength] = {
    '*', '*', 'T', 'I', '8', '6', '*', '*', 0x1A, 0x0C, 0x00};
inline constexpr std::uint8_t kExtendedSignature[kSignatureLength] = {
    'K', 'a', 'v', 'i', 'k', '-', '8', '6', 0x1A, 0x0C, 0x00};

inline constexpr std::size_t kCommentLength = 42;
// The comment of a file the program makes.
inline constexpr char kDefaultComment[] = "Kavik-TI : TI calculator saved file      .";
// Offset of the data-length field: right after signature and comment.
inline constexpr std::uint32_t kLengthFieldPos = kSignatureLength + kCommentLength;
inline constexpr std::uint32_t kStandardLengthWidth = 2;
inline constexpr std::uint32_t kExtendedLengthWidth = 4;
inline constexpr std::uint32_t kChecksumWidth = 2;

// An entry: header length h, size, type, name length n, n name characters,
// h - 4 - n filler bytes, the size again, the data. The program writes h = n + 4.
inline constexpr std::uint32_t kEntryFixedHeader = 6;

// What the standard form holds: at most 64000 bytes of variable data, and a
// data area its 16-bit length field can count.
inline constexpr std::uint32_t kStandardDataLimit = 64000;
inline constexpr std::uint32_t kStandardAreaLimit = 65535;

// The bytes an entry takes in a file the program writes (h = n + 4).
constexpr std::uint32_t WrittenEntryBytes(std::uint32_t name_length, std::uint32_t data_size) {
  return 2 + 4 + name_length + 2 + data_size;
}

// Whether entries, added one by one, fit the standard form: the one rule
// for receiving, grouping and copying alike.
class StandardFormTally {
 public:
  void Add(std::uint32_t name_length, std::uint32_t data_size) {
    data_ += data_size;
    area_ += WrittenEntryBytes(name_length, data_size);
  }
  bool Fits() const { return data_ <= kStandardDataLimit && area_ <= kStandardAreaLimit; }

 private:
  std::uint64_t data_ = 0;
  std::uint64_t area_ = 0;
};

// A backup: the data area holds one entry of its own form: a header size
// (9 written; 9 to 12 read), len1, the type, len2, len3, len4, then each part
// after its length (the third only when len3 is not 0). The data-length field
// holds the data area's length in 16 bits; readers ignore it.
inline constexpr std::uint8_t kBackupType = 0x1D;
inline constexpr std::uint16_t kBackupHeaderSize = 9;
inline constexpr std::uint16_t kBackupHeaderSizeMax = 12;
inline constexpr int kBackupPartCount = 4;
// The part that holds user data beyond 64 KB, left out when empty.
inline constexpr int kBackupHighPart = 2;

// Checksums are computed by re-reading the file through TransferBuffer in
// blocks of this size.
inline constexpr std::uint32_t kChecksumBlock = 64000;

}  // namespace saved_file
