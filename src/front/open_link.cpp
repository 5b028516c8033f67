#include "front/open_link.h"

#include <string>

#include "calc/ti86_link.h"
#include "display/directory_tables.h"
#include "display/wait_for_key.h"
#include "front/configuration.h"
#include "front/exit_program.h"
#include "front/run_options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/portio.h"
#include "platform/visible_text.h"
#include "port/exit_cleanup.h"
#include "port/link_port.h"

std::uint8_t ComPortNo = 0;

namespace {

constexpr std::uint32_t kDetectSettleMs = 1200;
constexpr std::uint32_t kOpenSettleMs = 1500;
constexpr std::uint8_t kLinesReleased = 3;

const char* const kPortNames[] = {"", "LPT1", "LPT2", "LPT3"};
const char* const kComNames[] = {"", "COM1", "COM2", "COM3", "COM4"};

// The ready check on TheCalculator; the reply's length high byte is kept in
// *length_hi (left as it was when nothing arrived).
void ReadyCheck(std::uint8_t* length_hi) {
  std::uint8_t length_lo = 0;
  TheCalculator->SendHeader(kCmdReady);
  if (TheCalculator->TimedOut != 0) return;
  TheCalculator->ReceiveHeader(&length_lo, length_hi);
}

void SaveFoundPort(std::string_view name) { ConfigFile->WriteString("Port", "Kavik-TI", name); }

// Uses LPT n when the BIOS knows it; a port the PC does not have ends the run.
void UseParallelPort(int n) {
  if (LptBase[static_cast<std::size_t>(n)] == 0) {
    WriteLine(std::string("Error : ") + kPortNames[n] +
              " does not exist on this PC! ( check Port in kavik-ti.ini, or use -a )");
    ExitProgram(ExitCode::kPortUnusable);
  }
  DataPort = LptBase[static_cast<std::size_t>(n)];
  StatusPort = static_cast<std::uint16_t>(DataPort + 1);
}

// "LPT1".."LPT3" gives 1..3, "COM1".."COM4" gives 11..14, anything else 0.
int PortNumberOf(std::string_view setting) {
  for (int n = 1; n <= 3; ++n) {
    if (setting == kPortNames[n]) return n;
  }
  for (int n = 1; n <= 4; ++n) {
    if (setting == kComNames[n]) return 10 + n;
  }
  return 0;
}

}  // namespace

void StatusMessage(std::string_view text, bool line_end) {
  WriteText(text);
  if (line_end) EndLine();
}

void ReportLinkError(std::uint8_t timed_out) {
  if (timed_out == kLinkTimedOut) ShowDataTimeout();
  EndLine();
  WriteLine("  Error in Linking ( Undefined Error )," + std::to_string(timed_out));
  ExitCleanup();
  Terminate(ExitCode::kLinkFailed);
}

void DetectCable() {
  StatusMessage("Detecting cable .", false);

  // The calculator's own ready check on each parallel port that exists, with
  // one object made before the first check.
  bool created = false;
  for (int n = 1; n <= 3; ++n) {
    const std::uint16_t base = LptBase[static_cast<std::size_t>(n)];
    bool found = false;
    if (base != 0) {
      DataPort = base;
      StatusPort = static_cast<std::uint16_t>(base + 1);
      PortOut(DataPort, kLinesReleased);
      PauseMs(kDetectSettleMs);
      if (!created) created = CreateCalculator('V', 0);
      std::uint8_t length_hi = 0;
      ReadyCheck(&length_hi);
      found = TheCalculator->TimedOut == 0;
    }
    if (found) {
      EndLine();
      TheCalculator.reset();
      SaveFoundPort(kPortNames[n]);
      StatusMessage(std::string("Detected cable on ") + kPortNames[n], true);
      return;
    }
    StatusMessage(".", n == 3);
  }
  if (created) TheCalculator.reset();

  // Then a calculator behind a GraphLink cable on each COM port.
  for (std::uint8_t n = 1; n <= 4; ++n) {
    CreateCalculator('V', n);
    std::uint8_t length_hi = 0;
    ReadyCheck(&length_hi);
    const bool found = TheCalculator->TimedOut == 0;
    if (found) EndLine();
    if (!found) StatusMessage(".", false);
    TheCalculator.reset();
    if (found) {
      SaveFoundPort(kComNames[n]);
      StatusMessage(std::string("Detected cable on ") + kComNames[n], true);
      ComPortNo = n;
      return;
    }
  }

  // Last, a cable whose calculator is off or missing, by its loop-back.
  LinkPort probe(0);
  const std::uint8_t m = probe.DetectParallelCable();
  EndLine();
  if (m == 0) {
    StatusMessage("No Cable Detected!", true);
    ExitProgram(ExitCode::kPortUnusable);
  }
  StatusMessage("Detected Link Cable on ", false);
  SaveFoundPort(kPortNames[m]);
  StatusMessage(kPortNames[m], true);
  StatusMessage("Turn on your calculator then press any key to continue.", true);
  StatusMessage("Or if not connected please attach to link cable.", true);
  WaitForKey();
}

void ResolvePort() {
  const int number = PortNumberOf(PortSetting.view());
  if (number >= 1 && number <= 3) {
    UseParallelPort(number);
  } else if (number > 10) {
    ComPortNo = static_cast<std::uint8_t>(number - 10);
  } else if (PortSetting == "DETECT" || PortSetting == "ALLWAYSDETECT") {
    DetectCable();
  } else {
    StatusMessage("No comport specified in ini file, using default ( LPT1 )", true);
    UseParallelPort(1);
    PortSetting.Clear();
  }
}

void OpenLink() {
  ComPortNo = 0;
  if (RunOptions->AutoDetect) PortSetting = "DETECT";
  ResolvePort();
  if (PortSetting == "ALLWAYSDETECT") ConfigFile->WriteString("Port", "Kavik-TI", "AllwaysDetect");
  ConfigFile->Save();
  if (!PortSetting.empty()) {
    WriteText("Using port ");
    WriteLine(VisibleText(PortSetting));
  }

  if (ComPortNo != 0) {
    WriteLine("Warning : Using Graphlink cable, support not fully tested! may cause problems.");
    WriteLine("          please E-Mail me telling me if it worked, if it worked first time etc!");
    WriteLine("          this is urgent as I do not own a GrpahLink cable.");
    EndLine();
    WriteLine("  Please press a key or wait 5 seconds");
    FiveSecondWait();
  } else {
    WriteLine("Please do not get impatient if this takes a short while.");
  }

  WriteText("Opening Port ");
  WriteText(".");
  if (ComPortNo == 0) {
    PortOut(DataPort, kLinesReleased);
    PauseMs(kOpenSettleMs);
  }
  CreateCalculator('V', ComPortNo);

  std::uint8_t length_hi = 0;
  ReadyCheck(&length_hi);
  // A silent calculator is reported here rather than by the command's first
  // exchange, and a reply from another machine likewise.
  if (TheCalculator->TimedOut != 0) ReportLinkError(TheCalculator->TimedOut);
  if (length_hi != 0) {
    WriteLine("Calculator not ready for silent linking ( ensure it is on the home screen! )");
    ExitCleanup();
    Terminate(ExitCode::kNotReady);
  }
  WriteLine(" Done");
}
