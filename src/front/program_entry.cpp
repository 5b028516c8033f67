#include "front/program_entry.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "display/progress_screen.h"
#include "front/build_limits.h"
#include "front/command_line.h"
#include "front/configuration.h"
#include "front/exit_program.h"
#include "front/run_command.h"
#include "front/run_options.h"
#include "front/usage.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/version.h"
#include "platform/visible_text.h"
#include "port/break_key.h"
#include "port/exit_cleanup.h"
#include "port/link_port.h"
#include "port/serial_link.h"
#include "support/string_helpers.h"

FullScreenProc FullScreenMode = nullptr;

namespace {

// Free heap needed once the modules have started (TransferBuffer is taken by then).
constexpr std::uint32_t kMemoryNeeded = 282136;

constexpr std::string_view kHelpWords[] = {
    "?", "H", "/?", "/H", "-?", "-H", "HELP", "-HELP", "/HELP", "HELPME", "-HELPME", "/HELPME",
};

void ShowBanner() {
  TextColor(15);
  EndLine();
  WriteText(kBannerPiece);
  TextColor(7);
  WriteText(kVersionText);
  WriteText(" SILENT Linking software for dos (c) 2026 the kavik-ti authors");
  EndLine();
  EndLine();
}

bool IsHelpRequest() {
  const String255 first = UpperCase(ParamCount() > 0 ? ParamStr(1) : std::string());
  for (std::string_view word : kHelpWords) {
    if (first == word) return true;
  }
  return false;
}

void CheckMemory() {
  const std::uint32_t free_bytes = MemAvail();
  if (free_bytes >= kMemoryNeeded) return;
  WriteText("Error: cannot allocate enough memory, please free up another ");
  WriteText(std::to_string((kMemoryNeeded - free_bytes) / 1024));
  WriteText("kb of ram!");
  EndLine();
  // No COM port is open yet and the banner's colour stays.
  ExitCleanup();
  Terminate(ExitCode::kMemoryShort);
}

}  // namespace

void ProgramEntry() {
  // The console needs no start: standard input and output are the machine's.
  SerialDriverStart();
  LinkPortStart();
  BreakKeyStart();
  FactoryStart();
  CommandLineStart();
  DisplayStart();

  SavedTextAttr = TextAttr();
  ShowBanner();
  if (IsHelpRequest()) {
    SetTextAttr(SavedTextAttr);
    ShowUsage();
    ExitProgram(ExitCode::kOk);
  }
  if (kMemoryCheck) CheckMemory();

  ReadConfiguration();
  if (CalcKind != 'V') {
    WriteLine("Note only TI-86 support is currently Working, aborting...");
    ExitProgram(ExitCode::kTi83Selected);
  }
  if (!RunOptions->HasCommand) {
    if (FullScreenMode != nullptr && ConsoleIsTerminal()) {
      FullScreenMode();
    } else {
      WriteLine("TUI/GUI system not implemented yet, sorry!");
    }
  } else if (!ParseOk) {
    // A mistyped command word must not pass for success in a script.
    ErrorLine(std::string(kProgramName) + ": unknown command " + VisibleText(ParamStr(1)) + " ( " +
              kProgramName + " --help lists the commands )");
    ExitProgram(ExitCode::kNotDone);
  } else if (ArgumentsRefused) {
    ExitProgram(ExitCode::kNotDone);
  } else {
    RunCommand();
  }
  ExitProgram(ExitCode::kOk);
}
