// The 32-bit build rounds halves to even: 12.5 % shows as 12 %.
#include "display/percent_rounding.h"

#include <cmath>

std::uint8_t RoundPercent(double percent) {
  // Converting an out-of-range double to an integer is undefined; hold the
  // value inside the field first.
  if (!(percent > 0.0)) return 0;
  if (percent >= 255.0) return 255;
  const double whole = std::floor(percent);
  const double fraction = percent - whole;
  double rounded = whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) rounded = whole + 1.0;
  return static_cast<std::uint8_t>(rounded);
}
