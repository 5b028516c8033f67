// make demo on a fresh build tree builds the two programs and no test binary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/binary_run.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

TEST(DemoBuildTest, DemoOnAFreshTreeBuildsTheTwoProgramsAndNoTestBinary) {
  TempDir build;
  const std::string make = "make --no-print-directory -C '" + std::string(KAVIK_SOURCE_DIR) +
                           "' BUILD='" + build.path() + "' JOBS=2 ";
  // A fresh tree, configured as make demo configures it.
  const BinaryResult configure = RunBinary("/bin/sh", {"-c", make + "configure"}, build.path(), {});
  ASSERT_EQ(configure.exit_code, 0) << configure.out << configure.err;

  if (!build.Exists("build.ninja")) GTEST_SKIP() << "the build tool's listing needs Ninja";

  // The build step make demo runs, asked to list every command it would run
  // on this fresh tree instead of running them.
  const BinaryResult plan = RunBinary("/bin/sh", {"-c", make + "-n demo"}, build.path(), {});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  std::istringstream lines(plan.out);
  std::string build_step;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("cmake --build")) build_step = line;
  }
  ASSERT_FALSE(build_step.empty()) << plan.out;
  const BinaryResult listing =
      RunBinary("/bin/sh", {"-c", build_step + " -- -t commands"}, build.path(), {});
  ASSERT_EQ(listing.exit_code, 0) << listing.out << listing.err;

  EXPECT_NE(listing.out.find("-o kavik-ti "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("-o kavik-ti32 "), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("/src/calc/"), std::string::npos) << "the program's sources";
  for (const char* test_part : {"/tests/", "kavik_tests", "kavik_host_tests", "gtest"}) {
    EXPECT_EQ(listing.out.find(test_part), std::string::npos) << test_part;
  }
}

}  // namespace
}  // namespace testing_support
