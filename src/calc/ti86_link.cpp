#include "calc/ti86_link.h"

#include "calc/saved_file_format.h"

std::unique_ptr<Ti86Link> TheCalculator;

Ti86Link::Ti86Link(std::uint8_t com_port) : LinkPort(com_port) {
  CalcDirLast = 0;
  FileChecksum = 0;
  FormatFlag = 0;
  Comment = saved_file::kDefaultComment;
  Progress = nullptr;
}

Ti86Link::~Ti86Link() = default;

// The saved-file operations, in their slots, done by the saved-file half.
void Ti86Link::CreateFile(std::string_view file_name) { Files.CreateFile(file_name); }
void Ti86Link::CloseFile() { Files.CloseFile(); }
void Ti86Link::FinishFile() { Files.FinishFile(); }
void Ti86Link::OpenFile(std::string_view file_name) { Files.OpenFile(file_name); }
void Ti86Link::ReadEntryHeader(DirEntry* entry) { Files.ReadEntryHeader(entry); }
void Ti86Link::SkipEntryData() { Files.SkipEntryData(); }
void Ti86Link::ReadEntryHeaderByIndex(std::uint16_t index, DirEntry* entry) {
  Files.ReadEntryHeaderByIndex(index, entry);
}
void Ti86Link::ReadEntryHeaderAt(std::int32_t offset, DirEntry* entry) {
  Files.ReadEntryHeaderAt(offset, entry);
}
bool Ti86Link::AtEndOfEntries() { return Files.AtEndOfEntries(); }

void Ti86Link::ReportProgress(std::uint16_t total, std::uint16_t done) const {
  if (Progress != nullptr) Progress(total, done);
}

void DiscardCalculator() {
  if (TheCalculator) TheCalculator->UseSerial = false;
  TheCalculator.reset();
}

bool CreateCalculator(char kind, std::uint8_t port) {
  // The caller has destroyed any earlier object already; with an owning
  // pointer, dropping it here cannot leak one that it has not.
  TheCalculator.reset();
  switch (kind) {
    case 'V':
      TheCalculator = std::make_unique<Ti86Link>(port);
      return true;
    case 'S':
      TheCalculator = std::make_unique<Ti83Link>(port);
      return true;
    default:
      return false;
  }
}
