#include "vcalc/fault_plan.h"

#include <gtest/gtest.h>

namespace {

using vcalc::FaultPlan;

TEST(FaultPlanTest, NamesSetTheirFaults) {
  static const struct {
    const char* text;
    bool (*check)(const FaultPlan&);
  } kCases[] = {
      {"", [](const FaultPlan& p) { return p.machine_id == 0x86 && p.stop_after_bytes == -1; }},
      {"none", [](const FaultPlan& p) { return !p.off && !p.busy; }},
      {"off", [](const FaultPlan& p) { return p.off; }},
      {"busy", [](const FaultPlan& p) { return p.busy; }},
      {"notready", [](const FaultPlan& p) { return p.not_ready; }},
      {"out-of-memory", [](const FaultPlan& p) { return p.out_of_memory; }},
      {"ack-length-zero", [](const FaultPlan& p) { return p.ack_length_zero; }},
      {"resend-whole-packet", [](const FaultPlan& p) { return p.resend_whole_packet; }},
      {"machine-id:85", [](const FaultPlan& p) { return p.machine_id == 0x85; }},
      {"stop-after:12",
       [](const FaultPlan& p) {
         return p.stop_after_bytes == 12 && p.stop_after_bits == 0 && p.held_line == -1;
       }},
      {"stop-after:12:hold", [](const FaultPlan& p) { return p.held_line == 0; }},
      {"stop-after:12:hold1", [](const FaultPlan& p) { return p.held_line == 1; }},
      {"stop-after:3.5:hold0",
       [](const FaultPlan& p) {
         return p.stop_after_bytes == 3 && p.stop_after_bits == 5 && p.held_line == 0;
       }},
      {"bad-checksum:2",
       [](const FaultPlan& p) { return p.ChecksumIsBad(2, 1) && !p.ChecksumIsBad(2, 2); }},
      {"bad-checksum:2:3",
       [](const FaultPlan& p) { return p.ChecksumIsBad(2, 3) && !p.ChecksumIsBad(2, 4); }},
      {"bad-checksum:always",
       [](const FaultPlan& p) { return p.ChecksumIsBad(1, 1) && p.ChecksumIsBad(9, 9); }},
      {"machine-id:85, ack-length-zero",
       [](const FaultPlan& p) { return p.machine_id == 0x85 && p.ack_length_zero; }},
      {"bad-checksum:1,bad-checksum:3",
       [](const FaultPlan& p) {
         return p.ChecksumIsBad(1, 1) && !p.ChecksumIsBad(2, 1) && p.ChecksumIsBad(3, 1);
       }},
  };
  for (const auto& c : kCases) {
    const FaultPlan plan = FaultPlan::Parse(c.text);
    EXPECT_TRUE(plan.ok()) << c.text << ": " << plan.error();
    EXPECT_TRUE(c.check(plan)) << c.text;
  }
}

TEST(FaultPlanTest, BadTextIsRefusedWithAMessage) {
  static const char* const kBad[] = {
      "offf",
      "off:1",
      "stop-after",
      "stop-after:",
      "stop-after:-1",
      "stop-after:x",
      "stop-after:3.0",
      "stop-after:3.8",
      "stop-after:3:grab",
      "bad-checksum",
      "bad-checksum:0",
      "bad-checksum:1:0",
      "bad-checksum:sometimes",
      "machine-id:",
      "machine-id:186",
      "machine-id:zz",
      "busy,nonsense",
      "stop-after:99999999999999999999",
  };
  for (const char* text : kBad) {
    const FaultPlan plan = FaultPlan::Parse(text);
    EXPECT_FALSE(plan.ok()) << text;
    EXPECT_FALSE(plan.error().empty()) << text;
  }
  EXPECT_NE(FaultPlan::Parse("offf").error().find("offf"), std::string::npos);
}

}  // namespace
