// Saved files in the calculator maker's standard form, written (through the
// one builder, support/saved_file_image.h) and read back by the tests alone,
// from the format's description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/saved_file_image.h"

namespace scenario {

enum class NamePad { kNone, kBlanks, kZeros };

struct RawVariable {
  std::string name;
  std::uint8_t type = 0;
  std::string data;
  NamePad pad = NamePad::kBlanks;
};

using testing_support::Put16;

inline std::string EntryBytes(const RawVariable& v) {
  // -1 asks for no padding; otherwise 12 is passed on with a blank or a zero byte as the filler.
  // The namespace must be spelled out, since the bare name finds this function itself.
  return testing_support::EntryBytes({v.type, v.name, v.data, v.pad == NamePad::kNone ? -1 : 12,
                                      v.pad == NamePad::kZeros ? '\0' : ' '});
}

inline std::string StandardFileOf(const std::vector<std::string>& entries,
                                  std::string_view comment = "from elsewhere") {
  std::string area;
  for (const std::string& entry : entries) area += entry;
  return testing_support::SavedFileImage(area, testing_support::kStandardSignature, comment);
}

inline std::string StandardFile(const std::vector<RawVariable>& vars,
                                std::string_view comment = "from elsewhere") {
  std::vector<std::string> entries;
  for (const RawVariable& v : vars) entries.push_back(EntryBytes(v));
  return StandardFileOf(entries, comment);
}

// What a reader following the description finds in a file; error says why
// it is no valid saved file.
struct ReadBack {
  std::string error;
  bool standard = false;
  std::string comment;
  // Filled together with names, types and data, so index i means the same entry in all four. After
  // an error among the entries they still hold the ones read before it.
  std::vector<std::string> entries;  // each entry's bytes
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<std::string> data;
};

inline ReadBack ReadSavedFile(const std::string& file) {
  ReadBack r;
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(file[at]) |
                                    (static_cast<unsigned char>(file[at + 1]) << 8));
  };
  // 57 is an empty standard file: 55 bytes up to the data and 2 of checksum. The test also keeps
  // the length fields read below, which reach offset 56, inside the file.
  if (file.size() < 57) {
    r.error = "too short";
    return r;
  }
  const std::string signature = file.substr(0, 11);
  std::size_t start = 0;
  std::size_t length = 0;
  if (signature == std::string("**TI86**\x1A\x0A\x00", 11) ||
      signature == std::string("**TI86**\x1A\x0C\x00", 11)) {
    r.standard = true;
    start = 55;
    length = u16(53);
  } else if (signature == std::string("Kavik-86\x1A\x0C\x00", 11)) {
    start = 57;
    // This form has a 32-bit length, low half at 53 and high half at 55, which moves its data to
    // 57.
    length = u16(53) | (u16(55) << 16);
  } else {
    r.error = "signature";
    return r;
  }
  r.comment = file.substr(11, 42);
  r.comment.resize(r.comment.find('\0') == std::string::npos ? 42 : r.comment.find('\0'));
  // The size must match exactly, so stray bytes after the checksum are an error too.
  if (file.size() != start + length + 2) {
    r.error =
        "data length " + std::to_string(length) + " in a file of " + std::to_string(file.size());
    return r;
  }
  std::uint32_t sum = 0;
  for (std::size_t i = start; i < start + length; ++i) sum += static_cast<unsigned char>(file[i]);
  if ((sum & 0xFFFF) != u16(start + length)) {
    r.error = "checksum";
    return r;
  }
  std::size_t at = start;
  while (at < start + length) {
    if (at + 6 > start + length) {
      r.error = "entry header cut";
      return r;
    }
    const std::size_t h = u16(at);
    const std::size_t size = u16(at + 2);
    const std::size_t n = static_cast<unsigned char>(file[at + 5]);
    // h counts the size, type, name length and name, so it is at least 4 + n, and more when the
    // name is padded. The second test keeps the repeated size field inside the data area.
    if (h < 4 + n || at + 2 + h + 2 > start + length) {
      r.error = "entry header";
      return r;
    }
    const std::size_t second = u16(at + 2 + h);
    if (second != size || at + 4 + h + size > start + length) {
      r.error = "entry size";
      return r;
    }
    r.names.push_back(file.substr(at + 6, n));
    r.types.push_back(static_cast<unsigned char>(file[at + 4]));
    r.data.push_back(file.substr(at + 4 + h, size));
    r.entries.push_back(file.substr(at, 4 + h + size));
    // The 4 stands for the two bytes holding h and the two of the repeated size. For a real named
    // A, h is 5 and size 10, a step of 19.
    at += 4 + h + size;
  }
  return r;
}

// A backup of four small parts, the third empty.
inline std::string BackupFile() {
  return testing_support::BackupImage({"SYSDATA", "USERDATA", "", "VT"}, "A backup");
}

}  // namespace scenario
