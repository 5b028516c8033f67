#include "support/ini_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos.h"

namespace {

// The section's header line, "[" and "]" added unless it begins with "[".
String255 SectionHeader(std::string_view section) {
  if (!section.empty() && section.front() == '[') return String255(section);
  String255 header("[");
  header.Append(section);
  header.Append("]");
  return header;
}

bool IsHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

// The text before the first "="; a line without one has an empty key.
std::string_view KeyPart(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

std::string_view ValuePart(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
}

}  // namespace

IniFile::IniFile(std::uint16_t capacity, std::uint16_t step, std::string_view file_name,
                 bool read_only)
    : Collection<IniLine>(capacity, step),
      FileName(file_name),
      IoBuffer(static_cast<char*>(HeapAllocate(kIoBufferSize))),
      ReadOnly(read_only) {}

IniFile::~IniFile() {
  if (Dirty && Loaded) Save();
}

std::unique_ptr<IniFile> IniFile::Load(std::uint16_t capacity, std::uint16_t step,
                                       std::string_view file_name, bool read_only,
                                       bool allow_missing) {
  std::unique_ptr<IniFile> ini(new IniFile(capacity, step, file_name, read_only));
  const FileHandle file = FileOpen(ini->FileName, FileMode::kRead);
  if (file == kNoFile) {
    // Only a name with nothing behind it is missing: a folder or a device
    // is a file that cannot be read.
    if (!allow_missing || FileKindOf(ini->FileName) != FileKind::kNone) return nullptr;
    ini->Dirty = true;
    return ini;
  }
  // Read as bytes, so that each line's own end comes back on a rewrite.
  std::string bytes;
  for (;;) {
    std::uint32_t got = 0;
    if (!FileRead(file, ini->IoBuffer.get(), kIoBufferSize, &got)) {
      FileClose(file);
      return nullptr;
    }
    bytes.append(ini->IoBuffer.get(), got);
    if (got < kIoBufferSize) break;
  }
  FileClose(file);
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == 0x1A) {
      ini->Trailer = bytes.substr(at);
      break;
    }
    const std::size_t end = std::min(bytes.find_first_of("\r\n\x1A", at), bytes.size());
    // CR LF, CR or LF end it; a Ctrl-Z ends the file after it.
    std::size_t next = end;
    if (next < bytes.size() && bytes[next] == '\r') {
      ++next;
      if (next < bytes.size() && bytes[next] == '\n') ++next;
    } else if (next < bytes.size() && bytes[next] == '\n') {
      ++next;
    }
    const String255 trimmed =
        TrimSpaces(std::string_view(bytes).substr(at, std::min<std::size_t>(end - at, 255)));
    const std::string line = bytes.substr(at, next - at);
    at = next;
    if (read_only && (trimmed.empty() || trimmed[0] == ';')) continue;
    if (!ini->Insert(std::make_unique<IniLine>(trimmed, line))) return nullptr;
  }
  ini->AutoSave = true;
  ini->Loaded = true;
  return ini;
}

std::unique_ptr<IniFile> IniFile::Unreadable(std::uint16_t capacity, std::uint16_t step,
                                             std::string_view file_name) {
  std::unique_ptr<IniFile> ini(new IniFile(capacity, step, file_name, false));
  ini->Dirty = true;
  ini->SaveRefused = true;
  return ini;
}

IniLine* IniFile::FindKey(std::string_view key, std::string_view section) {
  if (Count() == 0) return nullptr;
  const String255 header = UpperCase(SectionHeader(section));
  const String255 wanted = UpperCase(key);
  bool inside = false;
  for (int i = 0; i < Count(); ++i) {
    const std::string_view line = At(i)->View();
    if (line.empty()) continue;
    if (IsHeader(line)) {
      if (UpperCase(line) == header) {
        inside = true;
      } else if (inside) {
        return nullptr;
      }
    } else if (inside && line.front() != ';') {
      if (UpperCase(TrimSpaces(KeyPart(line))) == wanted) return At(i);
    }
  }
  return nullptr;
}

IniLine* IniFile::FindSectionEnd(std::string_view section) {
  if (Count() == 0) return nullptr;
  const String255 header = UpperCase(SectionHeader(section));
  bool inside = false;
  for (int i = 0; i < Count(); ++i) {
    const std::string_view line = At(i)->View();
    if (!IsHeader(line)) continue;
    if (UpperCase(line) == header) {
      inside = true;
    } else if (inside) {
      for (int j = i - 1; j >= 0; --j) {
        if (!At(j)->View().empty()) return At(j);
      }
      return nullptr;
    }
  }
  return inside ? At(Count() - 1) : nullptr;
}

String255 IniFile::ReadValue(std::string_view key, std::string_view section) {
  const IniLine* line = FindKey(key, section);
  if (line == nullptr) return String255();
  String255 value = TrimSpaces(ValuePart(line->View()));
  // Quotes come off before the comment is cut, so they do not shield a ";".
  if (value.size() >= 2 && value[0] == '"' && value[value.size() - 1] == '"') {
    const String255 inner(value.view().substr(1, value.size() - 2));
    value = inner;
  }
  return TrimSpaces(StripComment(value));
}

String255 IniFile::ReadString(std::string_view key, std::string_view section,
                              std::string_view default_value) {
  const String255 value = ReadValue(key, section);
  return value.empty() ? String255(default_value) : value;
}

bool IniFile::WriteString(std::string_view key, std::string_view section, std::string_view value) {
  if (ReadOnly) return false;
  IniLine* line = FindKey(key, section);
  if (line == nullptr) return AddKey(key, section, value);
  // The key as the file spells it stays; the old value and its comment go.
  const std::string_view old_text = line->View();
  const std::size_t equals = old_text.find('=');
  String255 text(old_text.substr(0, equals == std::string_view::npos ? 0 : equals + 1));
  text.Append(value);
  line->SetText(text);
  Changed();
  return true;
}

bool IniFile::AddKey(std::string_view key, std::string_view section, std::string_view value) {
  if (ReadOnly) return false;
  const String255 header = SectionHeader(section);
  int at = 0;
  if (const IniLine* end = FindSectionEnd(header); end != nullptr) {
    at = IndexOf(end) + 1;
  } else {
    // A blank line parts the new section from the lines before; a new file
    // begins with it.
    if ((Count() > 0 && !Insert(std::make_unique<IniLine>(""))) ||
        !Insert(std::make_unique<IniLine>(header))) {
      return false;
    }
    at = Count();
  }
  if (key.empty()) return true;
  String255 text(key);
  text.Append("=");
  text.Append(value);
  if (!AtInsert(at, std::make_unique<IniLine>(text))) return false;
  Changed();
  return true;
}

void IniFile::Changed() {
  // Set before saving, so that a save that fails leaves the change marked.
  Dirty = true;
  if (AutoSave) Save();
}

void IniFile::Save() {
  if (ReadOnly || SaveRefused) return;
  const FileHandle file = FileOpen(FileName, FileMode::kCreate);
  if (file == kNoFile) return;
  std::uint32_t used = 0;
  bool ok = true;
  auto flush = [&] {
    std::uint32_t done = 0;
    ok = ok && FileWrite(file, IoBuffer.get(), used, &done) && done == used;
    used = 0;
  };
  auto put = [&](std::string_view bytes) {
    while (ok && !bytes.empty()) {
      const std::size_t take = std::min<std::size_t>(bytes.size(), kIoBufferSize - used);
      std::memcpy(IoBuffer.get() + used, bytes.data(), take);
      used += static_cast<std::uint32_t>(take);
      bytes.remove_prefix(take);
      if (used == kIoBufferSize) flush();
    }
  };
  for (int i = 0; i < Count() && ok; ++i) {
    const std::string& bytes = At(i)->Bytes;
    put(bytes);
    // The file's last line may have had no end; a line now follows it.
    const bool ended = !bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n');
    if (!ended && i + 1 < Count()) put("\r\n");
  }
  put(Trailer);
  if (ok && used > 0) flush();
  // A file cut short never takes the place of the one it rewrites.
  if (!ok) {
    FileAbandon(file);
    return;
  }
  if (!FileClose(file)) return;
  Dirty = false;
}
