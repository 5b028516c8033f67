// Everything received from the demo calculator, sent to an empty one and
// received again comes back byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "scenario/send_receive_rig.h"

namespace scenario {
namespace {

TEST(RoundTrip, DemoCalculatorThroughAnEmptyOneGivesIdenticalFiles) {
  static const char* const kReceives[] = {"r", "rc"};
  for (const char* receive : kReceives) {
    CalcRig demo(1);
    demo.SetIni("LPT1");
    demo.memory() = vcalc::DemoMemory();
    ASSERT_FALSE(demo.memory().variables().empty());
    ASSERT_EQ(demo.Run(std::string(receive) + " all.86g"), 0) << receive;
    const std::string first = demo.rig().dir().Read("all.86g");

    // The same file, sent to an empty calculator on LPT2.
    CalcRig empty(2);
    empty.SetIni("LPT2");
    empty.memory().Clear();
    empty.rig().dir().Write("all.86g", first);
    ASSERT_EQ(empty.Run("x all.86g"), 0) << receive << "\n" << empty.Console();
    EXPECT_TRUE(empty.memory().SameVariables(demo.memory())) << receive;

    ASSERT_EQ(empty.Run(std::string(receive) + " again.86g"), 0) << receive;
    EXPECT_EQ(empty.rig().dir().Read("again.86g"), first) << receive;
    EXPECT_EQ(first, SavedFile(demo.memory().variables(), std::string(receive) == "rc")) << receive;
  }
}

}  // namespace
}  // namespace scenario
