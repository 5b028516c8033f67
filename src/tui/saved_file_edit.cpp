#include "tui/saved_file_edit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "calc/saved_file_format.h"
#include "calc/ti86_link.h"
#include "platform/dos.h"

namespace {

using saved_file::kCommentLength;
using saved_file::kExtendedLengthWidth;
using saved_file::kExtendedSignature;
using saved_file::kSignatureLength;
using saved_file::kStandardLengthWidth;
using saved_file::kStandardSignature;

constexpr std::uint32_t kStandardAreaLimit = 0xFFFF;

class Handle {
 public:
  Handle(std::string_view name, FileMode mode) : file_(FileOpen(name, mode)) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return file_ != kNoFile; }
  FileHandle get() const { return file_; }
  bool Close() {
    if (file_ == kNoFile) return true;
    const bool closed = FileClose(file_);
    file_ = kNoFile;
    return closed;
  }

 private:
  FileHandle file_;
};

bool ReadAll(FileHandle file, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileRead(file, buffer, count, &done) && done == count;
}

bool WriteAll(FileHandle file, const void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  return FileWrite(file, buffer, count, &done) && done == count;
}

std::uint16_t Word(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

// The bytes of one entry: its header-length word, the header, the size word
// and the data.
bool ReadEntry(const EntrySource& source, std::vector<std::uint8_t>* bytes) {
  Handle in(source.File, FileMode::kRead);
  if (!in.ok() || source.Position < 0 ||
      !FileSeek(in.get(), static_cast<std::uint32_t>(source.Position))) {
    return false;
  }
  std::uint8_t length[2];
  if (!ReadAll(in.get(), length, 2)) return false;
  const std::uint32_t header = Word(length);
  bytes->assign(length, length + 2);
  bytes->resize(2 + header + 2);
  if (!ReadAll(in.get(), bytes->data() + 2, header + 2)) return false;
  const std::uint32_t size = Word(bytes->data() + 2 + header);
  bytes->resize(2 + header + 2 + size);
  return ReadAll(in.get(), bytes->data() + 2 + header + 2, size);
}

}  // namespace

bool WriteSavedEntries(std::string_view target, const std::vector<EntrySource>& entries,
                       std::string_view comment) {
  std::vector<std::vector<std::uint8_t>> bodies(entries.size());
  std::uint32_t area = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!ReadEntry(entries[i], &bodies[i])) return false;
    area += static_cast<std::uint32_t>(bodies[i].size());
  }
  const bool standard = area <= kStandardAreaLimit;
  const std::uint32_t width = standard ? kStandardLengthWidth : kExtendedLengthWidth;

  std::vector<std::uint8_t> head(kSignatureLength + kCommentLength + width, 0);
  std::memcpy(head.data(), standard ? kStandardSignature : kExtendedSignature, kSignatureLength);
  std::copy_n(comment.begin(), std::min(comment.size(), kCommentLength),
              head.begin() + kSignatureLength);
  for (std::uint32_t i = 0; i < width; ++i) {
    head[kSignatureLength + kCommentLength + i] = static_cast<std::uint8_t>(area >> (8 * i));
  }

  const std::string temporary = std::string(target) + ".part";
  Handle out(temporary, FileMode::kCreate);
  if (!out.ok()) return false;
  std::uint16_t sum = 0;
  bool written = WriteAll(out.get(), head.data(), static_cast<std::uint32_t>(head.size()));
  for (const std::vector<std::uint8_t>& body : bodies) {
    if (!written) break;
    for (std::uint8_t byte : body) sum = static_cast<std::uint16_t>(sum + byte);
    written = WriteAll(out.get(), body.data(), static_cast<std::uint32_t>(body.size()));
  }
  const std::uint8_t checksum[2] = {static_cast<std::uint8_t>(sum & 0xFF),
                                    static_cast<std::uint8_t>(sum >> 8)};
  written = written && WriteAll(out.get(), checksum, 2);
  const bool closed = out.Close();
  if (!written || !closed || !FileRename(temporary, target)) {
    FileErase(temporary);
    return false;
  }
  return true;
}

bool RemoveSavedEntries(std::string_view file, const std::vector<std::int32_t>& positions) {
  Ti86Link& calc = *TheCalculator;
  calc.OpenFile(file);
  if (calc.FileError != 0) return false;
  calc.CloseFile();
  const std::string comment = calc.Comment.str();
  std::vector<EntrySource> kept;
  for (int i = 0; i <= calc.FileDirLast; ++i) {
    const std::int32_t position = calc.FileDir[static_cast<std::size_t>(i)].Position;
    if (std::find(positions.begin(), positions.end(), position) == positions.end()) {
      kept.push_back({std::string(file), position});
    }
  }
  return WriteSavedEntries(file, kept, comment);
}
