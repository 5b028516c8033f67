#include "front/file_checks.h"

#include "front/exit_program.h"
#include "front/receive_end.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/visible_text.h"

std::string NotAFileNote(std::string_view name) {
  const FileKind kind = FileKindOf(name);
  if (IsFileOrNone(kind)) return {};
  return ": it is " + std::string(FileKindText(kind));
}

void RequireSavedFile(std::string_view name) {
  const FileKind kind = FileKindOf(name);
  if (kind == FileKind::kFile) return;
  EndPartLine();
  if (kind == FileKind::kNone) {
    WriteLine("File " + VisibleText(name) + " not found!");
    ExitProgram(ExitCode::kFileMissing);
  }
  WriteLine("  Error : cannot read from file " + VisibleText(name) + NotAFileNote(name));
  ExitProgram(ExitCode::kFileFailed);
}

void RequireWritableName(std::string_view name) {
  if (!name.empty() && !IsFileOrNone(FileKindOf(name))) ReportFileFailure("create", name);
}
