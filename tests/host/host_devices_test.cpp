// The host's own devices: keys from a terminal, ppdev and tty ports that cannot
// be used, a tty serial line on a pseudo-terminal, and the machine a mapping
// builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "machine/emulated_pc.h"
#include "machine/host/run/device_error.h"
#include "machine/host/run/host_mapping.h"
#include "machine/host/run/host_pc.h"
#include "machine/host/lines/ppdev_lines.h"
#include "machine/host/console/tty_keyboard.h"
#include "machine/host/lines/tty_serial_line.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/portio.h"

namespace machine {
namespace {

TEST(KeyDecoderTest, EveryKeyPressIsOneKey) {
  static const struct {
    const char* bytes;
    std::vector<std::uint8_t> keys;
  } kCases[] = {
      {"a", {'a'}},
      {"\r", {'\r'}},
      {"\n", {'\r'}},
      {"\x7f", {8}},
      {"\x1b", {0x1B}},
      {"\x1b[A", {0, 0x48}},          // arrow up
      {"\x1bOB", {0, 0x50}},          // arrow down, application mode
      {"\x1b[15~x", {0, 0x3F, 'x'}},  // F5, then x
      {"\x1b[21~", {0, 0x44}},        // F10
      {"\x1b[2~", {0, 0x52}},         // Insert
      {"\x1b[6~", {0, 0x51}},         // Page Down
      {"\x1b[H", {0, 0x47}},          // Home
      {"\x1b[4~", {0, 0x4F}},         // End (Linux console)
      {"\x1b[[A", {0, 0x3B}},         // F1 (Linux console)
      {"\x1bOP", {0, 0x3B}},          // F1
      {"\x1b[200~", {0x1B}},          // no key of a PC keyboard
      {"\t", {9}},
      {"\x1b"
       "b",
       {0x1B}},                   // Alt-b
      {"\xc3\xa9z", {'?', 'z'}},  // é
      {"\xe2\x82\xac", {'?'}},    // €
      {"\xc3"
       "z",
       {'?', 'z'}},  // a broken character does not eat the next key
      {"yes", {'y', 'e', 's'}},
  };
  for (const auto& c : kCases) {
    KeyDecoder decoder;
    std::deque<std::uint8_t> keys;
    decoder.Feed(c.bytes, &keys);
    EXPECT_EQ(std::vector<std::uint8_t>(keys.begin(), keys.end()), c.keys) << c.bytes;
  }
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsIsStillOneKey) {
  KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  decoder.Feed("\x1b[", &keys);
  decoder.Feed("1;5", &keys);
  decoder.Feed("Cq", &keys);
  EXPECT_EQ(std::vector<std::uint8_t>(keys.begin(), keys.end()),
            (std::vector<std::uint8_t>{0, 0x4D, 'q'}));  // Ctrl-Right as Right
}

TEST(TtyKeyboardTest, KeysTypedOnATerminalArriveOneAtATime) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  VirtualClock clock;
  int waits = 0;
  TtyKeyboard keyboard(slave, clock, [&] { ++waits; });
  EXPECT_FALSE(keyboard.KeyWaiting(0));
  EXPECT_FALSE(keyboard.Gone());
  ASSERT_EQ(write(master, "\x1b[Bk", 4), 4);
  keyboard.NextKeyAtNs();  // the virtual clock waits for the key here
  EXPECT_TRUE(keyboard.KeyWaiting(0));
  EXPECT_EQ(keyboard.TakeKey(), 0);  // arrow down, as DOS gives it
  EXPECT_EQ(keyboard.TakeKey(), 0x50);
  EXPECT_TRUE(keyboard.KeyWaiting(0));
  EXPECT_EQ(keyboard.TakeKey(), 'k');
  EXPECT_FALSE(keyboard.KeyWaiting(0));
  EXPECT_GE(waits, 4) << "the screen is brought up to date whenever a key is looked for";
  close(master);
  // With the terminal gone a key is always waiting, so no prompt hangs.
  EXPECT_TRUE(keyboard.KeyWaiting(0));
  EXPECT_EQ(keyboard.TakeKey(), '\r');
  EXPECT_TRUE(keyboard.Gone()) << "so the full-screen mode can end";
  close(slave);
}

TEST(HostDeviceTest, DeviceThatCannotBeUsedIsReportedWithItsNameAndCause) {
  static const struct {
    bool parallel;
    const char* device;
    const char* cause;
  } kCases[] = {
      {true, "/nonexistent/parport7", "no such device (is the ppdev module loaded"},
      {true, "/dev/null", "not a parallel port device"},
      {false, "/nonexistent/ttyUSB7", "is the USB-serial adapter plugged in?"},
      {false, "/dev/null", "not a serial port"},
  };
  for (const auto& c : kCases) {
    std::string message;
    auto fail = [&](const std::string& text) { message = text; };
    if (c.parallel) {
      PpdevLines lines("LPT2", c.device, fail);
      EXPECT_EQ(lines.ReadStatus(), 0x30) << "a port that failed reads as nothing plugged in";
      lines.WriteData(3);
    } else {
      TtySerialLine line("COM3", c.device, fail);
      line.SetModemControl(true, true);
      line.TransmitChar(0x06, kFormat9600_8N1);
      EXPECT_FALSE(line.is_open());
    }
    const std::string port = c.parallel ? "LPT2" : "COM3";
    EXPECT_NE(message.find(std::string(c.device) + " for " + port), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
}

TEST(HostDeviceTest, LikelyCausesNameTheRemedy) {
  static const struct {
    DeviceKind kind;
    int error;
    const char* remedy;
  } kCases[] = {
      {DeviceKind::kParallel, EACCES, "add yourself to the lp group"},
      {DeviceKind::kSerial, EACCES, "add yourself to the dialout group"},
      {DeviceKind::kParallel, EBUSY, "held by another driver or program"},
      {DeviceKind::kSerial, EBUSY, "another program holds the port"},
      {DeviceKind::kSerial, EIO, "no serial port answers"},
  };
  for (const auto& c : kCases) {
    const std::string message = DeviceErrorMessage(c.kind, "COM1", "/dev/ttyS0", "open", c.error);
    EXPECT_TRUE(message.starts_with("cannot open /dev/ttyS0 for COM1: ")) << message;
    EXPECT_NE(message.find(c.remedy), std::string::npos) << message;
  }
}

// A pseudo-terminal stands in for the serial port: the UART's bytes come out
// at the other end, bytes put in there reach the UART, and the port is raw
// 9600 8N1 once the driver raises its lines.
TEST(TtySerialLineTest, UartTalksThroughAHostTty) {
  int master = -1;
  int slave = -1;
  char slave_name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  std::string failure;
  EmulatedPc pc;
  auto line = std::make_unique<TtySerialLine>("COM1", slave_name,
                                              [&](const std::string& m) { failure = m; });
  TtySerialLine* tty = line.get();
  pc.PlugSerial(1, std::move(line));
  InstallMachine(&pc);
  PortOut(0x3FC, 0x00);  // the driver drops the lines at start: nothing opens
  EXPECT_FALSE(tty->is_open());
  PortOut(0x3FB, 0x80);  // 9600 8N1
  PortOut(0x3F8, 12);
  PortOut(0x3F9, 0);
  PortOut(0x3FB, 0x03);
  PortOut(0x3FC, 0x0B);  // DTR, RTS, OUT2
  ASSERT_TRUE(tty->is_open()) << failure;
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_EQ(cfgetospeed(&modes), B9600);
  EXPECT_EQ(modes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(modes.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);

  const std::uint8_t ready[] = {0x06, 0x68, 0x00, 0x00};
  for (std::uint8_t b : ready) {
    while ((PortIn(0x3FD) & 0x20) == 0) PauseMs(1);
    PortOut(0x3F8, b);
  }
  // The machine moves the bytes while it pauses; a busy host may take a
  // while, so gather them as they come.
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 2000 && sent.size() < sizeof ready; ++i) {
    PauseMs(1);
    pollfd waiting{master, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 1) continue;
    std::uint8_t out[8] = {};
    const ssize_t n = read(master, out, sizeof out);
    if (n > 0) sent.insert(sent.end(), out, out + n);
  }
  EXPECT_EQ(sent, std::vector<std::uint8_t>(ready, ready + 4));

  const std::uint8_t reply[] = {0x86, 0x56, 0x00, 0x00, 0x42};
  ASSERT_EQ(write(master, reply, sizeof reply), 5);
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 200 && got.size() < sizeof reply; ++i) {
    PauseMs(1);
    // Read each byte as it lands: the 8250 holds only one.
    if ((PortIn(0x3FD) & 0x01) != 0) got.push_back(PortIn(0x3F8));
  }
  EXPECT_EQ(got, std::vector<std::uint8_t>(reply, reply + sizeof reply));
  EXPECT_EQ(PortIn(0x3FD) & 0x02, 0) << "no byte overran the receive register";

  // A program that does not read for a while (busy, or held up by the host)
  // loses nothing: the host's tty keeps what the UART cannot hold yet.
  ASSERT_EQ(write(master, reply, sizeof reply), 5);
  PauseMs(30);
  EXPECT_EQ(PortIn(0x3FD) & 0x02, 0) << "nothing overran while nobody read";
  got.clear();
  for (int i = 0; i < 200 && got.size() < sizeof reply; ++i) {
    PauseMs(1);
    if ((PortIn(0x3FD) & 0x01) != 0) got.push_back(PortIn(0x3F8));
  }
  EXPECT_EQ(got, std::vector<std::uint8_t>(reply, reply + sizeof reply));
  EXPECT_EQ(failure, "");
  InstallMachine(nullptr);
  close(master);
  close(slave);
}

TEST(NearestSpeedTest, DivisorsBecomeTheNearestTtySpeed) {
  EXPECT_EQ(NearestSpeed(12), B9600);
  EXPECT_EQ(NearestSpeed(1), B115200);
  EXPECT_EQ(NearestSpeed(2304), B50);
  EXPECT_EQ(NearestSpeed(6), B19200);
  EXPECT_EQ(NearestSpeed(7), B19200);  // 16457 baud
}

TEST(HostMachineTest, MappingDecidesWhatEachPortHolds) {
  HostMapping mapping;
  mapping.lpt[0].use = PortUse::kLoopback;
  mapping.lpt[1].use = PortUse::kNone;
  mapping.lpt[2].use = PortUse::kAbsent;
  mapping.com[0].use = PortUse::kNone;
  mapping.virtual_pace = VirtualPace::kInstant;
  PcOptions options = MachineOptionsFor(mapping);
  EXPECT_FALSE(options.real_clock) << "an instant run without devices needs no real time";
  EmulatedPc pc(options);
  PlugHostDevices(mapping, pc, [](const std::string&) {});
  InstallMachine(&pc);
  EXPECT_EQ(BiosLptBase(1), 0x378);
  EXPECT_EQ(BiosLptBase(2), 0x278);
  EXPECT_EQ(BiosLptBase(3), 0) << "a port without a mapping or device does not exist";
  PortOut(0x378, 1);
  EXPECT_EQ(PortIn(0x379) & 0x30, 0x20) << "loop-back plug on LPT1";
  PortOut(0x278, 0);
  EXPECT_EQ(PortIn(0x279) & 0x30, 0x30) << "nothing plugged into LPT2";
  EXPECT_NE(PortIn(0x3FD), 0xFF) << "COM1 has a UART";
  EXPECT_EQ(PortIn(0x2FD), 0xFF) << "COM2 has none";
  InstallMachine(nullptr);

  mapping.virtual_pace = VirtualPace::kReal;
  EXPECT_TRUE(MachineOptionsFor(mapping).real_clock);
  mapping.virtual_pace = VirtualPace::kInstant;
  mapping.com[1].use = PortUse::kDevice;
  EXPECT_TRUE(MachineOptionsFor(mapping).real_clock) << "real hardware needs real time";
}

TEST(HostMachineTest, OnlyTheScreenCommandWithoutFileSendsTheBitmapToStdout) {
  static const struct {
    std::vector<std::string> args;
    bool to_stdout;
  } kCases[] = {
      {{"s"}, true},       {{"S"}, true},  {{"sx"}, true}, {{"s", "shot.bmp"}, false},
      {{"screen"}, false}, {{"d"}, false}, {{}, false},    {{"s", "-a"}, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BitmapGoesToStdout(c.args), c.to_stdout)
        << (c.args.empty() ? "(none)" : c.args.front()) << " " << c.args.size();
  }
}

}  // namespace
}  // namespace machine
