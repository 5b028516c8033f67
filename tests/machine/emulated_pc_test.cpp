/*
 * Runs an emulated PC through the same platform calls a program would use: ports, pauses,
 * interrupts, text output and keys. The fixture installs its machine for those calls, and the
 * tests then compare what the calls return with the state read directly from pc_. Time is the
 * machine's own clock, which pauses and waits for keys move forward, so the expected ticks and
 * event times are exact. The command tail tests at the end need no machine.
 */
#include "machine/emulated_pc.h"

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/command_tail.h"
#include "platform/console.h"
#include "platform/portio.h"
#include "platform/vectors.h"

namespace machine {
namespace {

// The destructor body runs before pc_ is destroyed, so the platform calls are detached while the
// machine still exists. Derived fixtures pass other options through the constructor.
class EmulatedPcTest : public ::testing::Test {
 protected:
  explicit EmulatedPcTest(PcOptions options = {}) : pc_(options) { InstallMachine(&pc_); }
  ~EmulatedPcTest() override { InstallMachine(nullptr); }
  EmulatedPc pc_;
};

TEST_F(EmulatedPcTest, UnclaimedPortReadsFF) {
  EXPECT_EQ(PortIn(0x300), 0xFF);
  PortOut(0x300, 0x12);  // ignored
  EXPECT_EQ(PortIn(0x300), 0xFF);
}

TEST_F(EmulatedPcTest, EventRunsOnFirstOperationAtOrAfterItsTime) {
  int runs = 0;
  pc_.events().Schedule(5 * kNsPerMs, [&] { ++runs; });
  // The event is due at 5 ms: 4 ms plus a port read must not reach it, and one more millisecond
  // must. The last read shows that it runs just once.
  PauseMs(4);
  PortIn(0x80);
  EXPECT_EQ(runs, 0);
  PauseMs(1);
  EXPECT_EQ(runs, 1);
  PortIn(0x80);
  EXPECT_EQ(runs, 1);
}

// The vector takes a plain function, which cannot capture a local, so the count is global and the
// test resets it first.
int irq_calls = 0;
void CountingHandler() { ++irq_calls; }

TEST_F(EmulatedPcTest, InterruptWaitsForEnableAndUnmaskAndEndOfInterrupt) {
  irq_calls = 0;
  SetInterruptVector(8 + 3, &CountingHandler);
  PortOut(0x21, PortIn(0x21) | 0x08);  // line 3 masked
  DisableInterrupts();
  pc_.pic().RaiseLine(3);
  PortIn(0x80);
  EXPECT_EQ(irq_calls, 0);
  EnableInterrupts();
  EXPECT_EQ(irq_calls, 0);  // still masked
  // The request raised earlier is still pending, so the write that unmasks the line delivers it at
  // once.
  PortOut(0x21, PortIn(0x21) & ~0x08);
  EXPECT_EQ(irq_calls, 1);
  // A new request while the first is in service waits for the end of interrupt.
  pc_.pic().LowerLine(3);
  pc_.pic().RaiseLine(3);
  PortIn(0x80);
  EXPECT_EQ(irq_calls, 1);
  // Command 0x20 to port 0x20 ends the interrupt in service, which lets the second request through
  // within this same write.
  PortOut(0x20, 0x20);
  EXPECT_EQ(irq_calls, 2);
}

TEST_F(EmulatedPcTest, VectorsStartWithDistinctStandIns) {
  EXPECT_EQ(GetInterruptVector(0x0B), EmulatedPc::StandInHandler(0x0B));
  EXPECT_NE(GetInterruptVector(0x0B), GetInterruptVector(0x0C));
}

class MidnightTest : public EmulatedPcTest {
 protected:
  // Static because it is called before the base class is constructed.
  static PcOptions Options() {
    PcOptions o;
    o.start_time_of_day_ns = kNsPerDay - 100 * kNsPerMs;
    return o;
  }
  MidnightTest() : EmulatedPcTest(Options()) {}
};

TEST_F(MidnightTest, TickCountReturnsToZeroAtMidnight) {
  // A tick lasts about 54.9 ms, so 100 ms before midnight is 1.82 ticks short of the day's end,
  // which rounds down to kTicksPerDay - 2. After 200 ms the clock is 1.82 ticks past midnight,
  // giving 1.
  EXPECT_EQ(BiosTickCount(), kTicksPerDay - 2);
  PauseMs(200);
  EXPECT_EQ(BiosTickCount(), 1u);
}

TEST_F(EmulatedPcTest, TickCountRunsAtAbout18Point2PerSecond) {
  const std::uint32_t start = BiosTickCount();
  PauseMs(10'000);
  EXPECT_EQ(BiosTickCount() - start, 182u);
}

TEST_F(EmulatedPcTest, TextWrapsAtWindowEdgeAndScrollsOnlyTheWindow) {
  PutScreenCell(0, 0, 'T', 0x40);
  PutScreenCell(79, 24, 'B', 0x17);
  // Window takes 1-based inclusive corners, while the screen's own accessors count from 0: this
  // window covers columns 10 to 19 of rows 2 and 3.
  Window(11, 3, 20, 4);  // 10 x 2
  SetTextAttr(0x1E);
  WriteText("0123456789AB");  // wraps after the tenth character
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(pc_.screen().RowText(2).substr(10, 10), "0123456789");
  EXPECT_EQ(pc_.screen().RowText(3).substr(10, 2), "AB");
  EndLine();  // on the last row: the window scrolls
  EXPECT_EQ(pc_.screen().RowText(2).substr(10, 10), "AB        ");
  EXPECT_EQ(pc_.screen().RowText(3).substr(10, 10), "          ");
  EXPECT_EQ(pc_.screen().CellAt(10, 2).attr, 0x1E);
  EXPECT_EQ(pc_.screen().CellAt(0, 0), (Cell{'T', 0x40}));
  EXPECT_EQ(pc_.screen().CellAt(79, 24), (Cell{'B', 0x17}));
  // The wrap leaves no newline in the transcript; only EndLine does.
  EXPECT_EQ(pc_.screen().transcript(), "0123456789AB\n");
}

TEST_F(EmulatedPcTest, CursorMoveOutsideWindowIsIgnoredUnlessClamped) {
  Window(1, 2, 80, 23);
  // The window is 22 rows high (2 to 23), so row 23 lies just outside it.
  GotoXY(5, 23);
  EXPECT_EQ(WhereY(), 1);
  pc_.screen().set_clamp_cursor(true);
  GotoXY(5, 23);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 22);
}

TEST_F(EmulatedPcTest, LoopbackPlugReadsDataBitsBackOnStatusBits) {
  pc_.lpt(1).Plug(std::make_unique<LoopbackPlug>());
  const std::uint16_t base = BiosLptBase(1);
  // The plug crosses the lines: data bit 0 returns as 0x20 and data bit 1 as 0x10.
  const std::uint8_t expected[] = {0x00, 0x20, 0x10, 0x30};
  for (std::uint8_t value = 0; value < 4; ++value) {
    PortOut(base, value);
    EXPECT_EQ(PortIn(base + 1) & 0x30, expected[value]) << int{value};
  }
}

TEST_F(EmulatedPcTest, ScriptedKeyArrivesAtItsTime) {
  auto keys = std::make_unique<ScriptedKeyboard>();
  keys->Push('x', 2 * kNsPerSecond);
  pc_.set_keyboard(std::move(keys));
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'x');
  // ReadKey waited by letting the machine's clock run up to the key's time.
  EXPECT_GE(pc_.clock().NowNs(), 2 * kNsPerSecond);
}

TEST_F(EmulatedPcTest, ThePageFollowsTheTerminalOnlyWhenAskedAndSaysEachNewSizeOnce) {
  pc_.set_keyboard(std::make_unique<ScriptedKeyboard>());
  pc_.set_terminal_size(132, 43);
  EXPECT_EQ(ScreenColumns(), 80) << "the commands keep the DOS page";
  EXPECT_EQ(ScreenRows(), 25);

  FollowTerminalSize(true);
  EXPECT_EQ(ScreenColumns(), 132);
  EXPECT_EQ(ScreenRows(), 43);
  EXPECT_FALSE(KeyPressed()) << "taking the size is no change";
  pc_.set_terminal_size(100, 30);
  pc_.set_terminal_size(90, 26);
  EXPECT_EQ(ScreenColumns(), 90);
  EXPECT_EQ(ScreenRows(), 26);
  ASSERT_TRUE(KeyPressed());
  // The resize arrives like an extended DOS key: first 0, then the scan code.
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), kScanScreenResized);
  EXPECT_FALSE(KeyPressed()) << "two changes before a look: one key";
  pc_.set_terminal_size(90, 26);
  EXPECT_FALSE(KeyPressed()) << "the same size again is no change";
  // Held within what byte coordinates reach.
  pc_.set_terminal_size(400, 300);
  EXPECT_EQ(ScreenColumns(), 255);
  EXPECT_EQ(ScreenRows(), 255);

  FollowTerminalSize(false);
  EXPECT_EQ(ScreenColumns(), 80);
  EXPECT_EQ(ScreenRows(), 25);
  EXPECT_FALSE(KeyPressed()) << "a size said while following is forgotten after";
  pc_.set_terminal_size(120, 40);
  EXPECT_EQ(ScreenColumns(), 80);
}

TEST(CommandTailTest, QuotedHostArgumentReachesTheSplitterAsDosWouldPassIt) {
  const std::string tail = MakeCommandTail({"r", "my file.86g", "=A"});
  EXPECT_EQ(tail, "r \"my file.86g\" =A");
  // The splitter gives quotes no meaning, so the quoted name still breaks at its space and the
  // quotes stay on the pieces.
  EXPECT_EQ(SplitCommandTail(tail), (std::vector<std::string>{"r", "\"my", "file.86g\"", "=A"}));
}

TEST(CommandTailTest, EveryControlCharacterSeparatesWords) {
  // Leading, trailing and repeated separators yield no empty words.
  EXPECT_EQ(SplitCommandTail(" d\tx\x01y  "), (std::vector<std::string>{"d", "x", "y"}));
}

}  // namespace
}  // namespace machine
