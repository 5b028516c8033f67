// Far ends made at the first use of their port: what counts as use, and the
// state the made end starts from.
#include "machine/plug_on_use.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/emulated_pc.h"

namespace {

// Records what reaches it.
class RecordingLines final : public machine::ParallelLines {
 public:
  explicit RecordingLines(std::vector<std::string>* record) : record_(record) {}
  void WriteData(std::uint8_t value) override {
    record_->push_back("data " + std::to_string(value));
  }
  std::uint8_t ReadStatus() override {
    record_->push_back("status");
    return 0x10;
  }
  std::int64_t NextStatusChangeNs(std::int64_t now_ns) override { return now_ns + 30'000; }

 private:
  std::vector<std::string>* record_;
};

TEST(PlugOnUse, ParallelLinesAreMadeAtTheFirstStatusReadOrChangeOfTheData) {
  machine::EmulatedPc pc;
  std::vector<std::string> record;
  int made = 0;
  pc.lpt(1).Plug(std::make_unique<machine::ParallelLinesOnUse>([&] {
    ++made;
    return std::make_unique<RecordingLines>(&record);
  }));
  const std::uint16_t base = pc.lpt(1).base();
  pc.PortOut(base, 0);  // what the port drove when plugged: no use
  pc.PortIn(base);      // the data register is the port's own
  EXPECT_EQ(made, 0);
  pc.PortOut(base, 3);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(pc.PortIn(base + 1), 0x10);
  EXPECT_EQ(made, 1);
  // Made with the data the port drove, then the write that made it.
  EXPECT_EQ(record, (std::vector<std::string>{"data 0", "data 3", "status"}));

  machine::EmulatedPc other;
  record.clear();
  other.lpt(1).Plug(std::make_unique<machine::ParallelLinesOnUse>(
      [&] { return std::make_unique<RecordingLines>(&record); }));
  EXPECT_EQ(other.PortIn(other.lpt(1).base() + 1), 0x10);
  EXPECT_EQ(record, (std::vector<std::string>{"data 0", "status"}));
}

TEST(PlugOnUse, SerialLineIsMadeAtTheFirstCharacterOrRaisedModemLine) {
  const struct {
    const char* use;
    void (*act)(machine::SerialLine&);
  } kCases[] = {
      {"a character",
       [](machine::SerialLine& line) { line.TransmitChar(0x41, machine::kFormat9600_8N1); }},
      {"DTR", [](machine::SerialLine& line) { line.SetModemControl(true, false); }},
      {"RTS", [](machine::SerialLine& line) { line.SetModemControl(false, true); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.use);
    machine::EmulatedPc pc;
    machine::ScriptedSerialLine* made = nullptr;
    auto on_use = std::make_unique<machine::SerialLineOnUse>([&] {
      auto line = std::make_unique<machine::ScriptedSerialLine>();
      made = line.get();
      return line;
    });
    machine::SerialLineOnUse& line = *on_use;
    pc.PlugSerial(1, std::move(on_use));
    line.SetModemControl(false, false);  // a driver's start clears them
    EXPECT_EQ(line.ModemInputs(), 0);
    ASSERT_EQ(made, nullptr);
    c.act(line);
    ASSERT_NE(made, nullptr);
    // Connected to the UART as if plugged from the start.
    made->Send({0x55});
    pc.RunUntil(pc.clock().NowNs() + 10 * machine::kNsPerMs);
    EXPECT_EQ(pc.PortIn(0x3F8 + 5) & 0x01, 0x01) << "the UART has the character";
  }
}

// A program waiting for the made lines waits as long as they say, no longer:
// before they are made nothing there changes by itself.
TEST(PlugOnUse, ParallelLinesMadeOnUseTellWhenTheirStatusChanges) {
  machine::EmulatedPc pc;
  std::vector<std::string> record;
  pc.lpt(1).Plug(std::make_unique<machine::ParallelLinesOnUse>(
      [&] { return std::make_unique<RecordingLines>(&record); }));
  const std::uint16_t status = static_cast<std::uint16_t>(pc.lpt(1).base() + 1);
  EXPECT_EQ(pc.bus().NextChangeNs(status, 1'000), machine::kNoChangeByItself);
  pc.PortIn(status);
  EXPECT_EQ(pc.bus().NextChangeNs(status, 1'000), 31'000);
}

}  // namespace
