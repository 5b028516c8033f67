#include "front/manage.h"

#include <algorithm>
#include <string>

#include "calc/saved_file_format.h"
#include "calc/ti86_link.h"

namespace {

Ti86Link& Calculator() {
  if (!TheCalculator) CreateCalculator('V', 0);  // the parallel cable's object touches no port
  return *TheCalculator;
}

ManageResult Failure(std::uint8_t error, std::string_view file) {
  ManageResult result;
  result.Error = error;
  result.FailedFile = file;
  return result;
}

}  // namespace

std::uint8_t ReadSource(std::string_view name, EntryPlan* plan, std::vector<PlannedEntry>* listed) {
  Ti86Link& calc = Calculator();
  listed->clear();
  calc.OpenFile(name);
  if (calc.FileError != kFileOk) return calc.FileError;
  calc.CloseFile();
  if (calc.FileIsBackup) return kFileIsBackup;
  const auto source = static_cast<std::int16_t>(plan->Sources.size());
  plan->Sources.emplace_back(name);
  const int count = std::min<int>(calc.FileDirLast + 1, kMaxDirEntries);
  if (count <= 0) return kFileOk;

  const FileHandle file = FileOpen(name, FileMode::kRead);
  if (file == kNoFile) return kFileReadFailed;
  std::uint8_t error = kFileOk;
  for (int i = 0; i < count && error == kFileOk; ++i) {
    PlannedEntry entry;
    entry.Source = source;
    entry.Entry = calc.FileDir[static_cast<std::size_t>(i)];
    entry.Position = static_cast<std::uint32_t>(entry.Entry.Position);
    error = ReadEntrySpan(file, entry.Position, &entry.Span);
    listed->push_back(entry);
  }
  FileClose(file);
  if (error != kFileOk) listed->clear();
  return error;
}

PlannedEntry MadeEntry(std::string_view name, std::uint8_t type, std::vector<std::uint8_t> data) {
  PlannedEntry entry;
  entry.Made = true;
  entry.Entry.Name = name;
  entry.Entry.NameLength = static_cast<std::uint8_t>(entry.Entry.Name.size());
  entry.Entry.TypeId = type;
  entry.Entry.Size = static_cast<std::uint16_t>(data.size());
  entry.Span.data_size = static_cast<std::uint16_t>(data.size());
  entry.Span.listed_size = entry.Span.data_size;
  entry.Span.type = type;
  entry.Span.name_length = entry.Entry.NameLength;
  entry.Span.length = saved_file::WrittenEntryBytes(entry.Entry.NameLength, entry.Span.data_size);
  entry.Data = std::move(data);
  return entry;
}

bool FitsStandardForm(std::span<const PlannedEntry> entries) {
  saved_file::StandardFormTally tally;
  for (const PlannedEntry& entry : entries) tally.Add(entry.Span.name_length, entry.Span.data_size);
  return tally.Fits();
}

ManageResult WritePlan(std::string_view name, bool replace, bool standard, std::string_view comment,
                       const EntryPlan& plan) {
  // The reader refuses more; a file it cannot read back is no file.
  if (plan.Entries.size() > static_cast<std::size_t>(kMaxDirEntries)) {
    return Failure(kFileTooManyEntries, name);
  }
  SavedFileWriter writer;
  std::uint8_t error = writer.Create(name, standard, comment, replace);
  if (error != kFileOk) return Failure(error, name);

  FileHandle source = kNoFile;
  int open_source = -1;
  for (const PlannedEntry& entry : plan.Entries) {
    if (entry.Made) {
      error = writer.AddEntry(entry.Entry.TypeId, entry.Entry.Name, entry.Data);
      if (error != kFileOk) {
        if (source != kNoFile) FileClose(source);
        writer.Abandon();
        return Failure(error, name);
      }
      continue;
    }
    const std::string& source_name = plan.Sources[static_cast<std::size_t>(entry.Source)];
    if (entry.Source != open_source) {
      if (source != kNoFile) FileClose(source);
      source = FileOpen(source_name, FileMode::kRead);
      open_source = entry.Source;
      if (source == kNoFile) {
        writer.Abandon();
        return Failure(kFileReadFailed, source_name);
      }
    }
    error = writer.CopyEntry(source, entry.Position);
    if (error != kFileOk) {
      FileClose(source);
      writer.Abandon();
      return Failure(error, error == kFileWriteFailed ? name : std::string_view(source_name));
    }
  }
  if (source != kNoFile) FileClose(source);
  error = writer.Finish();
  if (error != kFileOk) return Failure(error, name);
  ManageResult result;
  result.Standard = standard;
  return result;
}

ManageResult WriteGroup(std::string_view name, std::span<const SavedEntryRef> entries) {
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  std::vector<bool> placed(entries.size(), false);
  plan.Entries.resize(entries.size());
  // Each file is read once, in the order the entries first name it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (placed[i]) continue;
    const std::uint8_t error = ReadSource(entries[i].FileName, &plan, &listed);
    if (error != kFileOk) return Failure(error, entries[i].FileName);
    for (std::size_t j = i; j < entries.size(); ++j) {
      if (placed[j] || entries[j].FileName != entries[i].FileName) continue;
      const int index = entries[j].Index;
      if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) {
        return Failure(kFileReadFailed, entries[j].FileName);
      }
      plan.Entries[j] = listed[static_cast<std::size_t>(index)];
      placed[j] = true;
    }
  }
  return WritePlan(name, false, FitsStandardForm(plan.Entries), saved_file::kDefaultComment, plan);
}

ManageResult RemoveEntries(std::string_view name, std::span<const int> indices) {
  EntryPlan plan;
  std::vector<PlannedEntry> listed;
  const std::uint8_t error = ReadSource(name, &plan, &listed);
  if (error != kFileOk) return Failure(error, name);
  const Ti86Link& calc = *TheCalculator;
  const bool standard = calc.FormatFlag != 0;
  const std::string comment = calc.Comment.str();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (std::find(indices.begin(), indices.end(), static_cast<int>(i)) == indices.end()) {
      plan.Entries.push_back(listed[i]);
    }
  }
  return WritePlan(name, true, standard, comment, plan);
}

bool ReadEntryData(FileHandle file, const PlannedEntry& entry, std::vector<std::uint8_t>* data) {
  data->resize(entry.Span.data_size);
  const std::uint32_t at = entry.Position + entry.Span.length - entry.Span.data_size;
  std::uint32_t done = 0;
  return FileSeek(file, at) &&
         (data->empty() || (FileRead(file, data->data(), entry.Span.data_size, &done) &&
                            done == entry.Span.data_size));
}

ManageResult RenameEntry(std::string_view name, int index, std::string_view new_name) {
  EntryPlan plan;
  const std::uint8_t error = ReadSource(name, &plan, &plan.Entries);
  if (error != kFileOk) return Failure(error, name);
  if (index < 0 || static_cast<std::size_t>(index) >= plan.Entries.size()) {
    return Failure(kFileReadFailed, name);
  }
  // The renamed entry is written afresh from its data, in its place.
  PlannedEntry& entry = plan.Entries[static_cast<std::size_t>(index)];
  std::vector<std::uint8_t> data;
  const FileHandle file = FileOpen(name, FileMode::kRead);
  const bool read = file != kNoFile && ReadEntryData(file, entry, &data);
  if (file != kNoFile) FileClose(file);
  if (!read) return Failure(kFileReadFailed, name);
  entry = MadeEntry(new_name, entry.Entry.TypeId, std::move(data));
  const Ti86Link& calc = *TheCalculator;
  const std::string comment = calc.Comment.str();
  return WritePlan(name, true, calc.FormatFlag != 0, comment, plan);
}
