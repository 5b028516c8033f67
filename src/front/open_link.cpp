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

LinkOpening Failed(ExitCode code, std::string reason, std::uint8_t timed_out = 0) {
  return {code, timed_out, std::move(reason)};
}

// Uses LPT n when the BIOS knows it.
LinkOpening UseParallelPort(int n) {
  if (LptBase[static_cast<std::size_t>(n)] == 0) {
    WriteLine(std::string("Error : ") + kPortNames[n] +
              " does not exist on this PC! ( check Port in kavik-ti.ini, or use -a )");
    return Failed(ExitCode::kPortUnusable,
                  std::string(kPortNames[n]) + " does not exist on this PC");
  }
  DataPort = LptBase[static_cast<std::size_t>(n)];
  StatusPort = static_cast<std::uint16_t>(DataPort + 1);
  return {};
}

// Detection and the port setting: a port chosen, or why none is.
LinkOpening FindCable();
LinkOpening ChoosePort();

// How the commands end when the opening failed, as they always have.
[[noreturn]] void EndRun(const LinkOpening& opening) {
  if (opening.Failure == ExitCode::kPortUnusable) ExitProgram(opening.Failure);
  ExitCleanup();
  Terminate(opening.Failure);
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
  const LinkOpening found = FindCable();
  if (!found.Ok()) EndRun(found);
}

namespace {

LinkOpening FindCable() {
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
      return {};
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
      return {};
    }
  }

  // Last, a cable whose calculator is off or missing, by its loop-back.
  LinkPort probe(0);
  const std::uint8_t m = probe.DetectParallelCable();
  EndLine();
  if (m == 0) {
    StatusMessage("No Cable Detected!", true);
    return Failed(ExitCode::kPortUnusable, "No cable detected");
  }
  StatusMessage("Detected Link Cable on ", false);
  SaveFoundPort(kPortNames[m]);
  StatusMessage(kPortNames[m], true);
  StatusMessage("Turn on your calculator then press any key to continue.", true);
  StatusMessage("Or if not connected please attach to link cable.", true);
  WaitForKey();
  return {};
}

LinkOpening ChoosePort() {
  const int number = PortNumberOf(PortSetting.view());
  if (number >= 1 && number <= 3) return UseParallelPort(number);
  if (number > 10) {
    ComPortNo = static_cast<std::uint8_t>(number - 10);
    return {};
  }
  if (PortSetting == "DETECT" || PortSetting == "ALLWAYSDETECT") return FindCable();
  StatusMessage("No comport specified in ini file, using default ( LPT1 )", true);
  PortSetting.Clear();
  return UseParallelPort(1);
}

}  // namespace

void ResolvePort() {
  const LinkOpening chosen = ChoosePort();
  if (!chosen.Ok()) EndRun(chosen);
}

void OpenLink() {
  const LinkOpening opening = TryOpenLink();
  if (opening.Ok()) return;
  if (opening.Failure == ExitCode::kLinkFailed) ReportLinkError(opening.TimedOut);
  EndRun(opening);
}

LinkOpening TryOpenLink() {
  ComPortNo = 0;
  if (RunOptions->AutoDetect) PortSetting = "DETECT";
  const LinkOpening chosen = ChoosePort();
  if (!chosen.Ok()) return chosen;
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
  const std::uint8_t timed_out = TheCalculator->TimedOut;
  if (timed_out != 0) {
    return Failed(ExitCode::kLinkFailed,
                  timed_out == kLinkTimedOut
                      ? std::string("No answer from the calculator")
                      : "Error in linking ( code " + std::to_string(timed_out) + " )",
                  timed_out);
  }
  if (length_hi != 0) {
    WriteLine("Calculator not ready for silent linking ( ensure it is on the home screen! )");
    return Failed(ExitCode::kNotReady, "Calculator not ready ( not at the home screen )");
  }
  WriteLine(" Done");
  return {};
}
