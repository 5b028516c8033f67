// The progress screen of a transfer: the title row, the scrolling window of
// variable lines with their bars, the two status rows, and the totals behind
// them. ShowProgress is the procedure the dispatcher installs in the link
// object's Progress field.
#pragma once

#include <cstdint>

struct TransferStats {
  std::uint16_t varsTotal = 0;
  std::uint16_t varsDone = 0;
  std::int32_t bytesTotal = 0;
  std::int32_t bytesDone = 0;
  std::int32_t bytesCurrent = 0;
  std::uint16_t callCount = 0;
  std::uint8_t barColumn = 0;
};

extern TransferStats Stats;

// The module's start: the totals and the stopwatch back to zero.
void DisplayStart();

void OpenProgress();
void ShowGettingLine(std::uint16_t index);  // index into TheCalculator->CalcDir
void ShowSendingLine(std::uint16_t index);  // index into SendList
void ShowProgress(std::uint16_t length, std::uint16_t position);
void DrawStatusRows(std::uint16_t length, std::uint16_t position);
void ShowDoneLine();
void CloseProgress();
