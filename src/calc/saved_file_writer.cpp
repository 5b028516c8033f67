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
  if (!FileWrite(file_, bytes, count, &done) || done != count) return false;
  // The data area's sum and length follow every byte that reaches it.
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  if (area_open_) {
    std::uint16_t sum = checksum_;
    for (std::uint32_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
    checksum_ = sum;
    area_ += count;
  }
  return true;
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
  area_open_ = false;
  if (!Write(head.data(), kLengthFieldPos + width)) {
    Abandon();
    return kFileWriteFailed;
  }
  area_open_ = true;
  return kFileOk;
}

std::uint8_t SavedFileWriter::CopyBytes(FileHandle source, std::uint32_t count) {
  std::array<std::uint8_t, kCopyBlock> block;
  while (count > 0) {
    const std::uint32_t take = std::min(count, kCopyBlock);
    if (!ReadAll(source, block.data(), take)) return kFileReadFailed;
    if (!Write(block.data(), take)) return kFileWriteFailed;
    count -= take;
  }
  return kFileOk;
}

std::uint8_t SavedFileWriter::CopyEntry(FileHandle source, std::uint32_t position,
                                        std::string_view new_name) {
  if (file_ == kNoFile) return kFileWriteFailed;
  EntrySpan span;
  const std::uint8_t read = ReadEntrySpan(source, position, &span);
  if (read != kFileOk) return read;
  if (new_name.empty()) {
    // A standard file's length field cannot count more.
    if (standard_ && area_ + span.length > saved_file::kStandardAreaLimit) return kFileWriteFailed;
    if (!FileSeek(source, position)) return kFileSeekFailed;
    return CopyBytes(source, span.length);
  }
  // Under a new name the header is written afresh, as the program writes
  // headers; the type and the data stay.
  std::uint8_t fixed[kEntryFixedHeader];
  if (!FileSeek(source, position)) return kFileSeekFailed;
  if (!ReadAll(source, fixed, kEntryFixedHeader)) return kFileReadFailed;
  const std::size_t name_length = std::min<std::size_t>(new_name.size(), 255);
  std::string head;
  const std::uint32_t header_length = static_cast<std::uint32_t>(4 + name_length);
  head.push_back(static_cast<char>(header_length & 0xFF));
  head.push_back(static_cast<char>(header_length >> 8));
  head.push_back(static_cast<char>(span.data_size & 0xFF));
  head.push_back(static_cast<char>(span.data_size >> 8));
  head.push_back(static_cast<char>(fixed[4]));
  head.push_back(static_cast<char>(name_length));
  head.append(new_name.substr(0, name_length));
  head.push_back(static_cast<char>(span.data_size & 0xFF));
  head.push_back(static_cast<char>(span.data_size >> 8));
  const std::uint32_t length = static_cast<std::uint32_t>(head.size()) + span.data_size;
  if (standard_ && area_ + length > saved_file::kStandardAreaLimit) return kFileWriteFailed;
  if (!Write(head.data(), static_cast<std::uint32_t>(head.size()))) return kFileWriteFailed;
  if (!FileSeek(source, position + span.length - span.data_size)) return kFileSeekFailed;
  return CopyBytes(source, span.data_size);
}

std::uint8_t SavedFileWriter::Finish() {
  if (file_ == kNoFile) return kFileWriteFailed;
  area_open_ = false;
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
