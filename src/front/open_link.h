// Opening the link before a command talks to the calculator: the Port
// setting resolved or the cable detected, the configuration saved, the
// calculator object created and its ready check made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exit_code.h"

// 0 for the parallel cable, 1..4 for COM1..COM4; the port given to
// CreateCalculator. OpenLink starts it again at 0.
extern std::uint8_t ComPortNo;

// On return TheCalculator exists on the chosen port and has answered the ready
// check; otherwise the run has ended (codes 20, 100, 255).
void OpenLink();

// How an opening of the link went, for a caller that goes on without one.
struct LinkOpening {
  ExitCode Failure = ExitCode::kOk;  // the code OpenLink would have ended with
  std::uint8_t TimedOut = 0;         // the link's code, for kLinkFailed
  std::string Reason;                // one short line saying why
  bool Ok() const { return Failure == ExitCode::kOk; }
};
// OpenLink with the same console lines that reports instead of ending the run
// (the data-timeout text of a link failure is left to the caller).
LinkOpening TryOpenLink();
// Sets DataPort/StatusPort or ComPortNo from PortSetting, detecting the cable
// when asked to.
void ResolvePort();
// On return a port is chosen, or the run has ended with exit code 255.
void DetectCable();
// Writes the text, and ends the line when line_end is true.
void StatusMessage(std::string_view text, bool line_end);

// Ends the run after a link failure (TimedOut not 0): the data-timeout screen
// for a time-out, the "Undefined Error" line with the code for any other value;
// exit code 20 either way.
[[noreturn]] void ReportLinkError(std::uint8_t timed_out);
