#include "front/receive_end.h"

#include <string>

#include "calc/ti86_link.h"
#include "display/progress_screen.h"
#include "front/exit_program.h"
#include "front/file_checks.h"
#include "platform/console.h"
#include "platform/visible_text.h"

void EndPartLine() {
  if (WhereX() > 1) EndLine();
}

void ReportFileFailure(std::string_view what, std::string_view file_name) {
  EndPartLine();
  WriteLine("  Error : cannot " + std::string(what) + " file " + VisibleText(file_name) +
            NotAFileNote(file_name));
  ExitProgram(ExitCode::kFileFailed);
}

void KeepWholeEntries(std::string_view name) {
  Ti86Link& calc = *TheCalculator;
  if (Stats.varsDone == 0) {
    calc.AbandonFile();
    return;
  }
  calc.FinishFile();
  if (calc.FileError != 0) {
    EndPartLine();
    WriteLine("  Error : cannot write to file " + VisibleText(name));
  }
}

void EndFailedWrite(std::string_view name) {
  Ti86Link& calc = *TheCalculator;
  if (Stats.varsDone == 0) {
    calc.AbandonFile();
  } else {
    calc.FinishFile();
  }
  ReportFileFailure("write to", name);
}
