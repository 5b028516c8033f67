// Saved files built by the tests from the format's description, never by the
// program, so that its reader and writer meet bytes of another's making: the
// signature ("**TI86**" 1A 0A 00 for the standard form, "Kavik-86" 1A 0C 00
// for the program's extended one), a 42-byte comment, the data length (16
// bits; 32 in the extended form), the data area and its 16-bit sum. An entry
// of the area: the header length h, the size, the type, the name length n,
// the n name bytes, h - 4 - n bytes of filler, the size again and the data.
// The maker pads names to 8 bytes (h = 12); the program writes h = n + 4.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline constexpr std::string_view kStandardSignature{"**TI86**\x1A\x0A\x00", 11};
inline constexpr std::string_view kStandardSignatureAlt{"**TI86**\x1A\x0C\x00", 11};
inline constexpr std::string_view kExtendedSignature{"Kavik-86\x1A\x0C\x00", 11};

inline constexpr std::uint8_t kBackupType = 0x1D;

inline void Put16(std::string* out, std::size_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

struct EntryImage {
  std::uint8_t type = 0;
  std::string name;
  std::string data;
  int header_length = -1;  // -1: n + 4
  char filler = 0;         // fills the header up to header_length
  int first_size = -1;     // the size before the name; -1: the data's size
};

inline std::string EntryBytes(const EntryImage& entry) {
  const std::size_t h = entry.header_length < 0 ? entry.name.size() + 4
                                                : static_cast<std::size_t>(entry.header_length);
  std::string out;
  Put16(&out, h);
  Put16(&out,
        entry.first_size < 0 ? entry.data.size() : static_cast<std::size_t>(entry.first_size));
  out.push_back(static_cast<char>(entry.type));
  out.push_back(static_cast<char>(entry.name.size()));
  out += entry.name;
  if (h > entry.name.size() + 4) out.append(h - 4 - entry.name.size(), entry.filler);
  Put16(&out, entry.data.size());
  return out + entry.data;
}

// A whole file around a data area, with a right length field and checksum.
inline std::string SavedFileImage(std::string_view area,
                                  std::string_view signature = kStandardSignature,
                                  std::string_view comment = {}) {
  std::string out(signature);
  std::string field(comment.substr(0, 42));
  field.resize(42, '\0');
  out += field;
  Put16(&out, area.size());
  // The extended form's name, whatever follows it, takes the long length.
  if (signature.substr(0, 8) == kExtendedSignature.substr(0, 8)) Put16(&out, area.size() >> 16);
  out += area;
  std::uint32_t sum = 0;
  for (unsigned char c : area) sum += c;
  Put16(&out, sum & 0xFFFF);
  return out;
}

inline std::string SavedFileImage(const std::vector<EntryImage>& entries,
                                  std::string_view signature = kStandardSignature,
                                  std::string_view comment = {}) {
  std::string area;
  for (const EntryImage& entry : entries) area += EntryBytes(entry);
  return SavedFileImage(area, signature, comment);
}

// A backup: one entry whose 9-byte header gives the first part's length, the
// backup type and the other three lengths, then each part after its length
// (an empty part is left out).
inline std::string BackupImage(const std::array<std::string, 4>& parts,
                               std::string_view comment = {},
                               std::string_view signature = kStandardSignature) {
  std::string area;
  Put16(&area, 9);
  Put16(&area, parts[0].size());
  area.push_back(static_cast<char>(kBackupType));
  for (std::size_t i = 1; i < parts.size(); ++i) Put16(&area, parts[i].size());
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    Put16(&area, part.size());
    area += part;
  }
  return SavedFileImage(area, signature, comment);
}

}  // namespace testing_support
