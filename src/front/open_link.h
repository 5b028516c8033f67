// Opening the link before a command talks to the calculator: the Port
// setting resolved or the cable detected, the configuration saved, the
// calculator object created and its ready check made.
#pragma once

#include <cstdint>
#include <string_view>

// 0 for the parallel cable, 1..4 for COM1..COM4; the port given to
// CreateCalculator. OpenLink starts it again at 0.
extern std::uint8_t ComPortNo;

// On return TheCalculator exists on the chosen port and has answered the ready
// check; otherwise the run has ended (codes 20, 100, 255).
void OpenLink();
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
