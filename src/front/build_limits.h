// The values in which the two builds differ: the file-argument and include
// limits, the memory check at start and the banner's first piece. Each build
// links its own definitions (this folder's for kavik-ti, build32/ for
// kavik-ti32).
#pragma once

// File arguments stored at most (RunOptions has room for kFileArgSlots).
extern const int kMaxFileArgs;
// Include files nested deeper than this are refused.
extern const int kMaxIncludeDepth;
// Whether the start checks free memory.
extern const bool kMemoryCheck;
// The banner's first piece, written in bright white.
extern const char* const kBannerPiece;
// The program's name in messages on standard error.
extern const char* const kProgramName;
