#include "calc/saved_file_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "calc/saved_file_format.h"
#include "calc/ti86_link.h"

namespace {

using saved_file::kChecksumWidth;
using saved_file::kCommentLength;
using saved_file::kEntryFixedHeader;
using saved_file::kExtendedLengthWidth;
using saved_file::kLengthFieldPos;
using saved_file::kSignatureLength;
using saved_file::kStandardLengthWidth;

constexpr std::uint32_t kCopyBlock = 4096;
// The longest name an entry holds.
constexpr std::uint32_t kMaxEntryName = 8;
// Temporary names tried beside the file being replaced: ".tmp", ".tmp1" ...
constexpr int kTemporaryNames = 10;

bool ReadAll(FileHandle file, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileRead(file, buffer, count, &done) && done == count;
}

bool Exists(std::string_view name) {
  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return false;
  FileClose(file);
  return true;
}

}  // namespace

std::uint8_t ReadEntrySpan(FileHandle source, std::uint32_t position, EntrySpan* span) {
  std::uint8_t fixed[kEntryFixedHeader];
  if (!FileSeek(source, position)) return kFileSeekFailed;
  if (!ReadAll(source, fixed, kEntryFixedHeader)) return kFileReadFailed;
  const std::uint32_t header_length = fixed[0] | (fixed[1] << 8);
  const std::uint32_t name_length = fixed[5];
  // The reader takes every name byte and then the filler a longer header
  // declares; the second size word follows.
  const std::uint32_t head = 2 + std::max(header_length, 4 + name_length);
  std::uint8_t size[2];
  if (!FileSeek(source, position + head)) return kFileSeekFailed;
  if (!ReadAll(source, size, 2)) return kFileReadFailed;
  span->data_size = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
  span->length = head + 2 + span->data_size;
  return kFileOk;
}

FileHandle CreateTemporaryFile(std::string_view name, String255* temporary) {
  for (int i = 0; i < kTemporaryNames; ++i) {
    String255 candidate(name);
    candidate.Append(".tmp");
    if (i > 0) candidate.Append(std::to_string(i));
    const FileHandle file = FileOpen(candidate, FileMode::kCreateNew);
    if (file != kNoFile) {
      *temporary = candidate;
      return file;
    }
  }
  return kNoFile;
}

SavedFileWriter::~SavedFileWriter() { Abandon(); }

bool SavedFileWriter::Write(const void* bytes, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileWrite(file_, bytes, count, &done) && done == count;
}

std::uint8_t SavedFileWriter::Create(std::string_view name, bool standard, std::string_view comment,
                                     bool replace) {
  Abandon();
  target_ = name;
  standard_ = standard;
  checksum_ = 0;
  area_ = 0;
  if (!replace) {
    file_ = FileOpen(name, FileMode::kCreateNew);
    if (file_ == kNoFile) return Exists(name) ? kFileExists : std::uint8_t{kFileCreateFailed};
    writing_ = name;
  } else {
    file_ = CreateTemporaryFile(name, &writing_);
    if (file_ == kNoFile) return kFileCreateFailed;
  }

  std::array<std::uint8_t, kLengthFieldPos + kExtendedLengthWidth> head{};
  std::memcpy(head.data(),
              standard ? saved_file::kStandardSignature : saved_file::kExtendedSignature,
              kSignatureLength);
  std::copy_n(comment.data(), std::min(comment.size(), kCommentLength),
              head.data() + kSignatureLength);
  const std::uint32_t width = standard ? kStandardLengthWidth : kExtendedLengthWidth;
  if (!Write(head.data(), kLengthFieldPos + width)) {
    Abandon();
    return kFileWriteFailed;
  }
  return kFileOk;
}

std::uint8_t SavedFileWriter::CopyEntry(FileHandle source, std::uint32_t position) {
  if (file_ == kNoFile) return kFileWriteFailed;
  EntrySpan span;
  const std::uint8_t read = ReadEntrySpan(source, position, &span);
  if (read != kFileOk) return read;
  // A standard file's length field cannot count more.
  if (standard_ && area_ + span.length > saved_file::kStandardAreaLimit) return kFileWriteFailed;
  if (!FileSeek(source, position)) return kFileSeekFailed;
  std::array<std::uint8_t, kCopyBlock> block;
  std::uint32_t left = span.length;
  while (left > 0) {
    const std::uint32_t take = std::min(left, kCopyBlock);
    if (!ReadAll(source, block.data(), take)) return kFileReadFailed;
    if (!WriteSummed(block.data(), take)) return kFileWriteFailed;
    left -= take;
  }
  area_ += span.length;
  return kFileOk;
}

bool SavedFileWriter::WriteSummed(const std::uint8_t* bytes, std::uint32_t count) {
  std::uint16_t sum = checksum_;
  for (std::uint32_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
  checksum_ = sum;
  return Write(bytes, count);
}

std::uint8_t SavedFileWriter::AddEntry(std::uint8_t type, std::string_view name,
                                       std::span<const std::uint8_t> data) {
  if (file_ == kNoFile || name.size() > kMaxEntryName || data.size() > 0xFFFF)
    return kFileWriteFailed;
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto name_length = static_cast<std::uint32_t>(name.size());
  const std::uint32_t length = kEntryFixedHeader + name_length + 2 + size;
  if (standard_ && area_ + length > saved_file::kStandardAreaLimit) return kFileWriteFailed;
  std::array<std::uint8_t, kEntryFixedHeader + kMaxEntryName + 2> head{};
  const std::uint32_t header_length = 4 + name_length;
  head[0] = static_cast<std::uint8_t>(header_length);
  head[1] = 0;
  head[2] = static_cast<std::uint8_t>(size & 0xFF);
  head[3] = static_cast<std::uint8_t>(size >> 8);
  head[4] = type;
  head[5] = static_cast<std::uint8_t>(name_length);
  std::copy(name.begin(), name.end(), head.begin() + kEntryFixedHeader);
  head[kEntryFixedHeader + name_length] = head[2];
  head[kEntryFixedHeader + name_length + 1] = head[3];
  if (!WriteSummed(head.data(), kEntryFixedHeader + name_length + 2) ||
      (size > 0 && !WriteSummed(data.data(), size))) {
    return kFileWriteFailed;
  }
  area_ += length;
  return kFileOk;
}

std::uint8_t SavedFileWriter::Finish() {
  if (file_ == kNoFile) return kFileWriteFailed;
  const std::uint32_t width = standard_ ? kStandardLengthWidth : kExtendedLengthWidth;
  std::uint8_t field[4];
  for (std::uint32_t i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(area_ >> (8 * i));
  const std::uint8_t checksum[kChecksumWidth] = {static_cast<std::uint8_t>(checksum_ & 0xFF),
                                                 static_cast<std::uint8_t>(checksum_ >> 8)};
  if (!FileSeek(file_, kLengthFieldPos) || !Write(field, width) ||
      !FileSeek(file_, kLengthFieldPos + width + area_) || !Write(checksum, kChecksumWidth)) {
    Abandon();
    return kFileWriteFailed;
  }
  const bool closed = FileClose(file_);
  file_ = kNoFile;
  if (!closed || (writing_ != target_ && !FileRename(writing_, target_))) {
    Abandon();
    return kFileCloseFailed;
  }
  writing_.Clear();
  return kFileOk;
}

void SavedFileWriter::Abandon() {
  if (file_ != kNoFile) FileClose(file_);
  file_ = kNoFile;
  if (!writing_.empty()) FileErase(writing_);
  writing_.Clear();
}
