#include "display/progress_screen.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/number_field.h"
#include "display/percent_rounding.h"
#include "display/screen_cells.h"
#include "display/stopwatch.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/version.h"
#include "platform/visible_text.h"
#include "support/short_string.h"

TransferStats Stats;

namespace {

constexpr std::uint8_t kTitleAttr = 0x40;
constexpr std::uint8_t kStatusAttr = 0x17;
constexpr std::uint8_t kBlankAttr = 0x07;
constexpr std::uint8_t kTotalLowAttr = 0x1C;
constexpr std::uint8_t kTotalMidAttr = 0x1E;
constexpr std::uint8_t kTotalHighAttr = 0x1A;
constexpr char kBarChar = '\xFE';

constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kLightGreen = 10;
constexpr std::uint8_t kLightRed = 12;
constexpr std::uint8_t kYellow = 14;
constexpr std::uint8_t kBlack = 0;

constexpr int kLineBarCells = 10;
constexpr int kTotalBarCells = 50;
// Rate and time left computed on every packet jump about too fast to read;
// they are refreshed on one progress call in this many.
constexpr std::uint16_t kRefreshEvery = 10;

constexpr std::string_view kStatusTemplate =
    "Var       /        Total       /       CurVar       /         Time Left    :    ";
constexpr std::string_view kTotalTemplate =
    "Total [                                                  ]   0%     BPS         ";
static_assert(kStatusTemplate.size() == 80 && kTotalTemplate.size() == 80);

std::int32_t BytesMoved() { return Stats.bytesDone + Stats.bytesCurrent; }

// A length of 0 counts as all done: a variable of size 0 is finished at once.
std::uint8_t Percentage(double done, double whole) {
  if (whole == 0.0) return 100;
  return RoundPercent(done / whole * 100.0);
}

String255 TwoDigits(std::uint16_t value) {
  String255 text;
  if (value < 10) text.PushBack('0');
  text.Append(NumberField(value, 0, 0));
  return text;
}

void ShowVariableLine(std::string_view opening, const DirEntry& entry) {
  String255 type_name = TheCalculator->TypeName(entry.TypeId);
  const int name_length = static_cast<int>(type_name.size());
  for (int n = 13; n >= name_length; --n) type_name.PushBack(' ');

  const std::string shown = VisibleText(entry.Name);
  String255 name;
  for (std::size_t n = shown.size(); n < 8; ++n) name.PushBack(' ');
  name.Append(shown);

  WriteText(opening);
  WriteText(name);
  WriteText(", ");
  WriteText(type_name);
  WriteText(" Progress : ");
  Stats.barColumn = static_cast<std::uint8_t>(WhereX());
  WriteText("[          ]");
  GotoXY(Stats.barColumn + 1, WhereY());
}

// Returns the rate shown.
std::int32_t DrawRateAndTimeLeft() {
  // In hundredths, so that the first packet already gives a rate rather
  // than 0 and 0:00 for the whole first second.
  const std::int64_t elapsed_cs =
      (Watch.elapsedMinutes * 60 + Watch.elapsedSeconds) * 100 + Watch.elapsedHundredths;
  std::int64_t rate = 0;
  if (elapsed_cs > 0) rate = std::int64_t{BytesMoved()} * 100 / elapsed_cs;
  // The field holds five digits; a faster link shows the largest it can.
  rate = std::min<std::int64_t>(rate, 65535);
  std::int32_t time_left_s = 0;
  if (rate != 0) {
    time_left_s = static_cast<std::int32_t>(
        std::max<std::int32_t>(Stats.bytesTotal - BytesMoved(), 0) / rate);
  }
  std::int32_t minutes = time_left_s / 60;
  std::int32_t seconds = time_left_s % 60;
  if (minutes > 999) {
    minutes = 0;
    seconds = 0;
  }
  PutText(72, 23, NumberField(minutes, 3, 3), kStatusAttr);
  PutText(76, 23, TwoDigits(static_cast<std::uint16_t>(seconds)), kStatusAttr);
  PutText(73, 24, NumberField(static_cast<std::int32_t>(rate), 5, 5), kStatusAttr);
  return static_cast<std::int32_t>(rate);
}

std::uint8_t TotalBarAttr(std::uint8_t percentage) {
  if (percentage <= 50) return kTotalLowAttr;
  if (percentage <= 80) return kTotalMidAttr;
  return kTotalHighAttr;
}

}  // namespace

void DisplayStart() {
  Stats = TransferStats{};
  Watch = Stopwatch{};
}

void OpenProgress() {
  Stats.callCount = 0;

  String255 title(" Kavik-TI ");
  title.Append(NumberField(kVersionMajor, 0, 0));
  title.PushBack('.');
  title.Append(NumberField(kVersionMinor, 0, 0));
  title.PushBack('.');
  title.Append(NumberField(kVersionPatch, 0, 0));
  title.PushBack(kVersionMark);
  while (title.size() < 80) title.PushBack(' ');

  const int x = WhereX();
  const int y = WhereY();
  Window(1, 2, 80, 23);
  PutText(0, 0, title, kTitleAttr);
  // The same place on the screen, one row up in the narrowed window; from
  // outside it the cursor stays at the window's top left.
  GotoXY(x, y - 1);

  Stats.bytesTotal = 0;
  Stats.bytesDone = 0;
  Stats.bytesCurrent = 0;
  Stats.varsTotal = 0;
  Stats.varsDone = 0;
  PutText(0, 23, kStatusTemplate, kStatusAttr);
  PutText(0, 24, kTotalTemplate, kStatusAttr);
  StopwatchStart();
}

void ShowGettingLine(std::uint16_t index) {
  ShowVariableLine("Getting variable : ", TheCalculator->CalcDir[index]);
}

void ShowSendingLine(std::uint16_t index) {
  ShowVariableLine("Sending variable : ", SendList->Entries[index]);
}

void ShowProgress(std::uint16_t length, std::uint16_t position) {
  TextBackground(kBlack);
  GotoXY(Stats.barColumn + 13, WhereY());
  Stats.bytesCurrent = position;
  const std::uint8_t percentage = Percentage(position, length);
  String255 text = NumberField(percentage, 3, 0);
  text.PushBack('%');
  WriteText(text);

  GotoXY(Stats.barColumn + 1, WhereY());
  const int cells = std::min(percentage / 10, kLineBarCells);
  for (int i = 0; i < cells; ++i) {
    // Above 100 % the colour is left as it is.
    if (percentage <= 50) {
      TextColor(kLightRed);
    } else if (percentage <= 80) {
      TextColor(kYellow);
    } else if (percentage <= 100) {
      TextColor(kLightGreen);
    }
    WriteText(std::string_view(&kBarChar, 1));
  }

  DrawStatusRows(length, position);
  TextColor(kLightGrey);
}

void DrawStatusRows(std::uint16_t length, std::uint16_t position) {
  StopwatchLap();
  ++Stats.callCount;
  // Until a rate can be shown, every call tries again.
  if (Stats.callCount % kRefreshEvery == 1) {
    Stats.callCount = DrawRateAndTimeLeft() == 0 ? 0 : 1;
  }

  const std::uint8_t percentage = Percentage(BytesMoved(), Stats.bytesTotal);
  const int cells = std::min(percentage / 2, kTotalBarCells);
  const std::uint8_t bar_attr = TotalBarAttr(percentage);
  for (int i = 1; i <= cells; ++i) {
    PutCell(static_cast<std::uint8_t>(6 + i), 24, static_cast<std::uint8_t>(kBarChar), bar_attr);
  }

  PutText(4, 23, NumberField(Stats.varsDone, 6, 6), kStatusAttr);
  PutText(11, 23, NumberField(Stats.varsTotal, 0, 6), kStatusAttr);
  PutText(25, 23, NumberField(BytesMoved(), 6, 6), kStatusAttr);
  PutText(32, 23, NumberField(Stats.bytesTotal, 0, 6), kStatusAttr);
  PutText(46, 23, NumberField(position, 6, 6), kStatusAttr);
  PutText(53, 23, NumberField(length, 0, 6), kStatusAttr);

  String255 total = NumberField(percentage, 3, 3);
  total.PushBack('%');
  PutText(59, 24, total, kStatusAttr);
}

void ShowDoneLine() {
  GotoXY(Stats.barColumn + 1, WhereY());
  TextColor(kLightGrey);
  String255 text;
  for (int i = 0; i < kLineBarCells; ++i) text.PushBack(kBarChar);
  text.Append("] Done ");
  WriteText(text);

  StopwatchLap();
  String255 time = NumberField(Watch.elapsedMinutes, 2, 2);
  time.PushBack(':');
  time.Append(TwoDigits(Watch.elapsedSeconds));
  WriteText(time);
  EndLine();
}

void CloseProgress() {
  PutText(4, 23, NumberField(Stats.varsTotal, 6, 6), kStatusAttr);
  PauseMs(50);

  const int x = WhereX();
  const int y = WhereY();
  Window(1, 1, 80, 25);
  GotoXY(x, y + 1);

  const String255 blanks(std::string(80, ' '));
  PutText(0, 0, blanks, kBlankAttr);
  PutText(0, 23, blanks, kBlankAttr);
  PutText(0, 24, blanks, kBlankAttr);
}
