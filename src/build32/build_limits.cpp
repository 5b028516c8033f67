#include "front/build_limits.h"

// kavik-ti32: half the file arguments, deep include nesting, no memory check
// (its heap is fixed), and its own name in the banner.
const int kMaxFileArgs = 256;
const int kMaxIncludeDepth = 128;
const bool kMemoryCheck = false;
const char* const kBannerPiece = "Kavik-TI'32 ";
const char* const kProgramName = "kavik-ti32";
