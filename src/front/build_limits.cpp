#include "front/build_limits.h"

// kavik-ti, the 16-bit program.
const int kMaxFileArgs = 512;
const int kMaxIncludeDepth = 9;
const bool kMemoryCheck = true;
const char* const kBannerPiece = "Kavik-TI ";
const char* const kProgramName = "kavik-ti";
