/*
 * Checks the start state of a link object field by field, then asks CreateCalculator for several
 * kind letters and inspects what the global TheCalculator holds after each call.
 */
#include "calc/ti86_link.h"

#include <gtest/gtest.h>

#include "calc/calc_rig.h"

namespace calc_test {
namespace {

using Ti86LinkTest = CalcRig;

TEST_F(Ti86LinkTest, FreshObjectHasTheDocumentedStartState) {
  EXPECT_EQ(link_->MachineId, 0x86);
  EXPECT_EQ(link_->CalcDirLast, 0);
  EXPECT_EQ(link_->FormatFlag, 0);
  EXPECT_EQ(link_->FileChecksum, 0);
  EXPECT_EQ(link_->Progress, nullptr);
  EXPECT_EQ(link_->DataFile, kNoFile);
  EXPECT_EQ(link_->FileError, 0);
  EXPECT_EQ(link_->SendRefusal, 0);
  EXPECT_EQ(link_->Comment.str(), "Kavik-TI : TI calculator saved file      .");
  EXPECT_EQ(link_->Comment.size(), 42u);
}

TEST_F(Ti86LinkTest, CreateCalculatorMakesTheModelOfItsKind) {
  ASSERT_TRUE(CreateCalculator('V', 0));
  ASSERT_NE(TheCalculator, nullptr);
  // The cast has to tell the two kinds apart, because both report 0x86 as MachineId.
  EXPECT_EQ(dynamic_cast<Ti83Link*>(TheCalculator.get()), nullptr);
  EXPECT_EQ(TheCalculator->MachineId, 0x86);

  TheCalculator.reset();
  ASSERT_TRUE(CreateCalculator('S', 0));
  EXPECT_NE(dynamic_cast<Ti83Link*>(TheCalculator.get()), nullptr);
  EXPECT_EQ(TheCalculator->MachineId, 0x86);

  // The object made for 'S' is still held when 'Y' is tried, so the null check shows that a
  // refused kind also empties TheCalculator.
  for (char kind : {'Y', 'v', 'X', '\0'}) {
    EXPECT_FALSE(CreateCalculator(kind, 0)) << "kind " << int{kind};
    EXPECT_EQ(TheCalculator, nullptr) << "kind " << int{kind};
  }
}

}  // namespace
}  // namespace calc_test
