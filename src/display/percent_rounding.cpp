// The 16-bit build rounds halves away from zero: 12.5 % shows as 13 %.
#include "display/percent_rounding.h"

#include <cmath>

std::uint8_t RoundPercent(double percent) {
  // Converting an out-of-range double to an integer is undefined; hold the
  // value inside the field first.
  if (!(percent > 0.0)) return 0;
  if (percent >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::round(percent));
}
