// Which build of the program a test binary links: kavik_tests the files of
// kavik-ti, kavik_tests32 those of src/build32/ (KAVIK_TEST_BUILD32). A suite
// that runs in both asks kBuild32 where the two builds behave differently.
#pragma once

namespace testing_support {

#if defined(KAVIK_TEST_BUILD32) && KAVIK_TEST_BUILD32
inline constexpr bool kBuild32 = true;
#else
inline constexpr bool kBuild32 = false;
#endif

// The banner's first piece as each build writes it.
inline constexpr const char* kBuildBannerPiece = kBuild32 ? "Kavik-TI'32 " : "Kavik-TI ";

}  // namespace testing_support
