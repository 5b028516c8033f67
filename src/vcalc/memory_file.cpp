#include "vcalc/memory_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/replacement_file.h"

namespace vcalc {
namespace {

constexpr std::size_t kSignatureBytes = 11;
constexpr std::size_t kCommentBytes = 42;
constexpr std::uint8_t kStandardSignature[] = {'*', '*', 'T',  'I',  '8', '6',
                                               '*', '*', 0x1A, 0x0A, 0x00};
constexpr std::uint8_t kStandardSignatureAlt[] = {'*', '*', 'T',  'I',  '8', '6',
                                                  '*', '*', 0x1A, 0x0C, 0x00};
constexpr std::uint8_t kExtendedSignature[] = {'K', 'a', 'v',  'i',  'k', '-',
                                               '8', '6', 0x1A, 0x0C, 0x00};
constexpr char kComment[] = "Virtual TI-86 memory";
constexpr std::size_t kEntryHeaderLength = 12;  // size, type, name length, 8-byte name

void PutWord(std::vector<std::uint8_t>* out, std::size_t value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::size_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | static_cast<std::size_t>(bytes[at + 1]) << 8;
}

}  // namespace

std::vector<std::uint8_t> EncodeGroupFile(const Memory& memory) {
  std::vector<std::uint8_t> area;
  for (const Variable& variable : memory.variables()) {
    PutWord(&area, kEntryHeaderLength);
    PutWord(&area, variable.data.size());
    area.push_back(variable.type);
    area.push_back(static_cast<std::uint8_t>(variable.name.size()));
    area.insert(area.end(), variable.name.begin(), variable.name.end());
    area.insert(area.end(), kMaxNameLength - variable.name.size(), ' ');
    PutWord(&area, variable.data.size());
    area.insert(area.end(), variable.data.begin(), variable.data.end());
  }
  const bool extended = area.size() > 0xFFFF;
  std::vector<std::uint8_t> file(kSignatureBytes + kCommentBytes, 0);
  std::memcpy(file.data(), extended ? kExtendedSignature : kStandardSignature, kSignatureBytes);
  std::memcpy(file.data() + kSignatureBytes, kComment, std::strlen(kComment));
  PutWord(&file, area.size() & 0xFFFF);
  if (extended) PutWord(&file, area.size() >> 16);
  std::uint16_t checksum = 0;
  for (std::uint8_t b : area) checksum = static_cast<std::uint16_t>(checksum + b);
  file.insert(file.end(), area.begin(), area.end());
  PutWord(&file, checksum);
  return file;
}

bool DecodeGroupFile(const std::vector<std::uint8_t>& bytes, Memory* memory) {
  if (bytes.size() < kSignatureBytes + kCommentBytes + 2 + 2) return false;
  std::size_t length_width = 0;
  if (std::memcmp(bytes.data(), kStandardSignature, kSignatureBytes) == 0 ||
      std::memcmp(bytes.data(), kStandardSignatureAlt, kSignatureBytes) == 0) {
    length_width = 2;
  } else if (std::memcmp(bytes.data(), kExtendedSignature, kSignatureBytes) == 0) {
    length_width = 4;
  } else {
    return false;
  }
  const std::size_t start = kSignatureBytes + kCommentBytes + length_width;
  if (bytes.size() < start + 2) return false;
  const std::size_t end = bytes.size() - 2;
  std::uint16_t checksum = 0;
  for (std::size_t i = start; i < end; ++i)
    checksum = static_cast<std::uint16_t>(checksum + bytes[i]);
  if (checksum != Word(bytes, end)) return false;

  std::vector<Variable> variables;
  std::size_t at = start;
  while (at < end) {
    if (end - at < 6) return false;
    const std::size_t header_length = Word(bytes, at);
    const std::size_t name_length = bytes[at + 5];
    if (name_length == 0 || name_length > kMaxNameLength || header_length < name_length + 4 ||
        end - at < 2 + header_length + 2) {
      return false;
    }
    const std::size_t data_at = at + 2 + header_length + 2;
    // The second size word says how many data bytes follow.
    const std::size_t size = Word(bytes, at + 2 + header_length);
    if (end - data_at < size) return false;
    Variable variable;
    variable.type = bytes[at + 4];
    variable.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 6),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 6 + name_length));
    variable.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data_at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(data_at + size));
    variables.push_back(std::move(variable));
    at = data_at + size;
  }
  memory->Clear();
  for (Variable& variable : variables) memory->Store(std::move(variable));
  memory->clear_changed();
  return true;
}

bool LoadMemory(std::string_view path, Memory* memory) {
  std::FILE* file = std::fopen(std::string(path).c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t block[16384];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  // A directory opens but cannot be read: that is an error, not an empty file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed && DecodeGroupFile(bytes, memory);
}

bool SaveMemory(std::string_view path, const Memory& memory,
                const std::function<bool(int fd)>& before_rename) {
  const std::vector<std::uint8_t> bytes = EncodeGroupFile(memory);
  // The programs' one way of replacing a file: a temporary beside it, synced,
  // renamed over it, so it is never left half written.
  machine::ReplacementFile file;
  if (!file.Begin(std::string(path), false)) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EINTR) {
      const int error = errno;
      file.Discard();
      errno = error;  // the caller's message names the first failure
      return false;
    }
  }
  // Still under its temporary name: what the caller does to it holds on the
  // file from its first moment under the memory file's name.
  if (before_rename && !before_rename(file.fd())) {
    const int error = errno;
    file.Discard();
    errno = error;
    return false;
  }
  return file.Commit();
}

}  // namespace vcalc
