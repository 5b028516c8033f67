/*
 * Builds a saved file by appending entries, copied from an open source file or made in memory,
 * between Create and Finish. Bytes of the data area go through Write, which keeps area_ and
 * checksum_ in step with them; Finish hands both to EndFile. Without an open file, CopyEntry,
 * AddEntry and Finish return kFileWriteFailed. A failed CopyEntry or AddEntry leaves the file
 * open, and Abandon or the destructor drops it.
 */
#include "calc/saved_file_writer.h"

#include <algorithm>
#include <array>

#include "calc/saved_file_format.h"
#include "calc/saved_file_output.h"

namespace {

using saved_file::kEntryFixedHeader;

constexpr std::uint32_t kCopyBlock = 4096;
// The longest name an entry holds.
constexpr std::uint32_t kMaxEntryName = 8;

bool ReadAll(FileHandle file, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileRead(file, buffer, count, &done) && done == count;
}

}  // namespace

std::uint32_t EntrySpan::WrittenLength() const {
  return saved_file::WrittenEntryBytes(name_length, data_size);
}

std::uint8_t ReadEntrySpan(FileHandle source, std::uint32_t position, EntrySpan* span) {
  std::uint8_t fixed[kEntryFixedHeader];
  if (!FileSeek(source, position)) return kFileSeekFailed;
  if (!ReadAll(source, fixed, kEntryFixedHeader)) return kFileReadFailed;
  const std::uint32_t header_length = fixed[0] | (fixed[1] << 8);
  span->listed_size = static_cast<std::uint16_t>(fixed[2] | (fixed[3] << 8));
  span->type = fixed[4];
  span->name_length = fixed[5];
  // The length is one byte, so at most 255 characters arrive, just what span->name holds. No
  // terminator is added; use name_length.
  if (!ReadAll(source, span->name.data(), span->name_length)) return kFileReadFailed;
  // The reader takes every name byte and then the filler a longer header
  // declares; the second size word follows.
  const std::uint32_t head = 2 + std::max(header_length, 4u + span->name_length);
  // With header_length 12 and name_length 5, head is 14: the second size word lies at position +
  // 14 and the data at position + 16. A header_length too small for the name gives way to 4 +
  // name_length.
  std::uint8_t size[2];
  if (!FileSeek(source, position + head)) return kFileSeekFailed;
  if (!ReadAll(source, size, 2)) return kFileReadFailed;
  span->data_size = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
  span->length = head + 2 + span->data_size;
  return kFileOk;
}

SavedFileWriter::~SavedFileWriter() { Abandon(); }

bool SavedFileWriter::Write(const void* bytes, std::uint32_t count) {
  std::uint32_t done = 0;
  // The totals change only after the whole count went out. The sum wraps at 16 bits: FFFF plus 2
  // gives 1.
  if (!FileWrite(file_, bytes, count, &done) || done != count) return false;
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  std::uint16_t sum = checksum_;
  for (std::uint32_t i = 0; i < count; ++i) sum = static_cast<std::uint16_t>(sum + at[i]);
  checksum_ = sum;
  area_ += count;
  return true;
}

std::uint8_t SavedFileWriter::Create(std::string_view name, bool standard, std::string_view comment,
                                     bool replace) {
  // A file still open is dropped first, so one writer can make several files in turn.
  Abandon();
  standard_ = standard;
  checksum_ = 0;
  area_ = 0;
  return saved_file::StartFile(name, !replace, standard, comment, &file_);
}

bool SavedFileWriter::WriteEntryHead(std::uint8_t type, std::string_view name,
                                     std::uint16_t listed_size, std::uint16_t data_size) {
  // Room for the longest name a length byte can give. Callers keep name within 255, or the cast
  // below would shorten it. A 5-character name gives header_length 9 and 13 bytes in all.
  std::array<std::uint8_t, kEntryFixedHeader + 255 + 2> head{};
  const auto name_length = static_cast<std::uint8_t>(name.size());
  const std::uint16_t header_length = static_cast<std::uint16_t>(4 + name_length);
  head[0] = static_cast<std::uint8_t>(header_length & 0xFF);
  head[1] = static_cast<std::uint8_t>(header_length >> 8);
  head[2] = static_cast<std::uint8_t>(listed_size & 0xFF);
  head[3] = static_cast<std::uint8_t>(listed_size >> 8);
  head[4] = type;
  head[5] = name_length;
  std::copy_n(name.data(), name_length, head.data() + kEntryFixedHeader);
  std::uint8_t* size = head.data() + kEntryFixedHeader + name_length;
  size[0] = static_cast<std::uint8_t>(data_size & 0xFF);
  size[1] = static_cast<std::uint8_t>(data_size >> 8);
  return Write(head.data(), kEntryFixedHeader + name_length + 2u);
}

std::uint8_t SavedFileWriter::CopyEntry(FileHandle source, std::uint32_t position) {
  if (file_ == kNoFile) return kFileWriteFailed;
  EntrySpan span;
  const std::uint8_t read = ReadEntrySpan(source, position, &span);
  if (read != kFileOk) return read;
  // A standard file's length field cannot count more.
  if (standard_ && area_ + span.WrittenLength() > saved_file::kStandardAreaLimit) {
    // Refused before anything is written, so area_ and checksum_ still match the file. At area_
    // 65000, an 8-character name with 519 data bytes just fits; 520 do not.
    return kFileWriteFailed;
  }
  // One header form for every entry, whatever form its file used.
  if (!WriteEntryHead(span.type, std::string_view(span.name.data(), span.name_length),
                      span.listed_size, span.data_size)) {
    return kFileWriteFailed;
  }
  // The data: the last data_size bytes of the entry.
  if (!FileSeek(source, position + span.length - span.data_size)) return kFileSeekFailed;
  // 10000 data bytes go in blocks of 4096, 4096 and 1808; an entry without data skips the loop.
  std::array<std::uint8_t, kCopyBlock> block;
  std::uint32_t left = span.data_size;
  while (left > 0) {
    const std::uint32_t take = std::min(left, kCopyBlock);
    if (!ReadAll(source, block.data(), take)) return kFileReadFailed;
    if (!Write(block.data(), take)) return kFileWriteFailed;
    left -= take;
  }
  return kFileOk;
}

std::uint8_t SavedFileWriter::AddEntry(std::uint8_t type, std::string_view name,
                                       std::span<const std::uint8_t> data) {
  // The size is checked before the cast to 16 bits, which would otherwise cut it silently.
  if (file_ == kNoFile || name.size() > kMaxEntryName || data.size() > 0xFFFF)
    return kFileWriteFailed;
  const auto size = static_cast<std::uint16_t>(data.size());
  if (standard_ &&
      area_ + saved_file::WrittenEntryBytes(static_cast<std::uint32_t>(name.size()), size) >
          saved_file::kStandardAreaLimit) {
    return kFileWriteFailed;
  }
  // Both size words are the same here, while CopyEntry keeps the source's two apart.
  if (!WriteEntryHead(type, name, size, size) || (size > 0 && !Write(data.data(), size))) {
    return kFileWriteFailed;
  }
  return kFileOk;
}

std::uint8_t SavedFileWriter::Finish() {
  if (file_ == kNoFile) return kFileWriteFailed;
  const FileHandle file = file_;
  // EndFile closes or abandons the handle on every path, so it is forgotten first; otherwise the
  // destructor would abandon it again.
  file_ = kNoFile;
  return saved_file::EndFile(file, standard_, area_, checksum_);
}

void SavedFileWriter::Abandon() {
  if (file_ != kNoFile) FileAbandon(file_);
  file_ = kNoFile;
}
