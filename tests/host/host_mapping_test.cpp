/*
 * Checks how port settings are found and judged: a value is read from one INI section, then the
 * environment, the file and the devices present are merged into a HostMapping or an error text.
 * FakeHost plays the machine by backing the lookup callbacks with plain containers, so the tests
 * need no real ports or variables. A test fills those containers, calls ReadHostMapping with an
 * INI text, then checks the mapping or the error.
 */
#include "machine/host/run/host_mapping.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace machine {
namespace {

struct FakeHost {
  std::map<std::string, std::string> env;
  std::set<std::string> devices;

  // The callbacks capture this, so the FakeHost must outlive the HostEnvironment it hands out, and
  // they see later changes to env and devices. silverlink_plugged is not assigned here; the test
  // about a plugged-in cable sets it itself.
  HostEnvironment Environment() const {
    HostEnvironment host;
    // The return type is written out because nullopt and the found string would otherwise deduce
    // two different types, which does not compile.
    host.get_env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    host.device_exists = [this](const std::string& device) { return devices.contains(device); };
    return host;
  }
};

// The rows pin the reader's rules. Names match in either case, lines may end in CR, LF or both,
// and a comment starts at the last semicolon, so "a;b;c" gives "a;b". A second [Host] section is
// not searched, a header with text after it does not count as [Host], and \x1A ends the text. An
// empty value is found; a name without an equals sign is not.
TEST(ReadIniValueTest, FollowsTheProgramsOwnReadingRules) {
  static const struct {
    const char* text;
    const char* want;  // nullptr: not found
  } kCases[] = {
      {"[Host]\r\nLPT1=virtual\r\n", "virtual"},
      {"[host]\nlpt1 = Virtual ; the demo\n", "Virtual"},
      {"[Host]\rLPT1=\"/dev/parport1\"\r", "/dev/parport1"},
      {"[Host]\r\nLPT1=a;b;c\r\n", "a;b"},
      {"[Host]\r\nLPT1=\r\n", ""},
      {"[Host]\r\n;LPT1=virtual\r\n", nullptr},
      {"[Host]\r\nLPT1\r\n", nullptr},
      {"LPT1=virtual\r\n[Host]\r\n", nullptr},
      {"[Kavik-TI]\r\nLPT1=virtual\r\n[Host]\r\nCOM1=none\r\n", nullptr},
      {"[Host]\r\nCOM1=none\r\n[Kavik-TI]\r\nLPT1=virtual\r\n", nullptr},
      {"[Host]\r\nCOM1=none\r\n[Other]\r\n[Host]\r\nLPT1=virtual\r\n", nullptr},
      {"[Host] ; ports\r\nLPT1=virtual\r\n", nullptr},
      {"[Host]\r\nLPT1=virtual\r\n\x1ALPT1=none", "virtual"},
      {"[Host]\r\n\x1ALPT1=none", nullptr},
  };
  for (const auto& c : kCases) {
    std::optional<std::string> got = ReadIniValue(c.text, "Host", "LPT1");
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

// LPT2 shows the order: the file says none but KAVIK_LPT2 wins. COM3 is kNone although /dev/ttyS2
// exists, because a setting beats detection; LPT3 and COM4 are kAbsent because they have neither a
// setting nor a device.
TEST(ReadHostMappingTest, PortsComeFromTheEnvironmentThenTheFileThenTheDevices) {
  FakeHost host;
  host.devices = {"/dev/parport0", "/dev/ttyS0", "/dev/ttyS2"};
  host.env = {{"KAVIK_LPT2", "loopback"}, {"KAVIK_COM1", ""}, {"KAVIK_COM2", "/dev/ttyUSB0"}};
  const std::string ini =
      "[Kavik-TI]\r\nPort=LPT1\r\n\r\n[Host]\r\nLPT1=virtual\r\nLPT2=none\r\nCOM3=None\r\n";
  MappingResult result = ReadHostMapping(ini, host.Environment());
  ASSERT_EQ(result.error, "");
  const HostMapping& m = result.mapping;
  static const struct {
    const PortMapping& port;
    PortUse use;
    const char* device;
    const char* source;
  } kCases[] = {
      {m.lpt[0], PortUse::kVirtual, "", "[Host] LPT1"},
      {m.lpt[1], PortUse::kLoopback, "", "KAVIK_LPT2"},
      {m.lpt[2], PortUse::kAbsent, "", "default"},
      {m.com[0], PortUse::kDevice, "/dev/ttyS0", "default"},  // empty variable: unset
      {m.com[1], PortUse::kDevice, "/dev/ttyUSB0", "KAVIK_COM2"},
      {m.com[2], PortUse::kNone, "", "[Host] COM3"},
      {m.com[3], PortUse::kAbsent, "", "default"},
  };
  // Index for the failure text, counting LPT before COM: port 3 is COM1.
  int i = 0;
  for (const auto& c : kCases) {
    EXPECT_EQ(c.port.use, c.use) << "port " << i;
    EXPECT_EQ(c.port.device, c.device) << "port " << i;
    EXPECT_EQ(c.port.source, c.source) << "port " << i;
    ++i;
  }
  EXPECT_EQ(m.VirtualPort(), "LPT1");
  EXPECT_TRUE(m.AnyDevice());
}

// KAVIK_VIRTUALPACE and KAVIK_VIRTUALFAULT override the file, while VirtualMemory, which has no
// variable set here, keeps the file's name.
TEST(ReadHostMappingTest, VirtualCalculatorSettings) {
  FakeHost host;
  MappingResult defaults = ReadHostMapping("", host.Environment());
  EXPECT_EQ(defaults.mapping.virtual_memory, "kavik-vcalc.86g");
  EXPECT_EQ(defaults.mapping.virtual_pace, VirtualPace::kReal);
  EXPECT_EQ(defaults.mapping.virtual_fault, "");
  EXPECT_EQ(defaults.mapping.VirtualPort(), "");
  EXPECT_FALSE(defaults.mapping.AnyDevice());

  host.env = {{"KAVIK_VIRTUALPACE", "Instant"}, {"KAVIK_VIRTUALFAULT", "stop-after:40"}};
  MappingResult set = ReadHostMapping(
      "[Host]\r\nVirtualMemory=calc.86g\r\nVirtualPace=real\r\nVirtualFault=busy\r\n",
      host.Environment());
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.mapping.virtual_memory, "calc.86g");
  EXPECT_EQ(set.mapping.virtual_pace, VirtualPace::kInstant);
  EXPECT_EQ(set.mapping.virtual_fault, "stop-after:40");
  EXPECT_EQ(set.mapping.virtual_action, "");

  // The user at the keys: the file's value, or the environment's over it.
  host.env = {};
  const std::string ini = "[Host]\r\nVirtualAction=send:A,PROG1 ; two of them\r\n";
  EXPECT_EQ(ReadHostMapping(ini, host.Environment()).mapping.virtual_action, "send:A,PROG1");
  host.env = {{"KAVIK_VIRTUALACTION", "send-backup"}};
  EXPECT_EQ(ReadHostMapping(ini, host.Environment()).mapping.virtual_action, "send-backup");
}

// Two ports may not both be virtual, even when the file sets one and the environment the other. A
// USB address needs two numbers, so silverlink:3 and silverlink:3:x are refused, and so is a first
// number of 0.
TEST(ReadHostMappingTest, SettingsThatCannotWorkAreRefusedWithTheirSource) {
  static const struct {
    const char* ini;
    const char* env_name;
    const char* env_value;
    const char* message_part;
  } kCases[] = {
      {"[Host]\r\nCOM1=loopback\r\n", nullptr, nullptr, "[Host] COM1=loopback: a loop-back"},
      {"", "KAVIK_LPT3", "parport0", "KAVIK_LPT3=parport0: not a port mapping"},
      {"[Host]\r\nVirtualPace=fast\r\n", nullptr, nullptr, "VirtualPace=fast: the pace is"},
      {"[Host]\r\nLPT1=virtual\r\n", "KAVIK_COM2", "virtual", "both LPT1 and COM2"},
      {"", "KAVIK_LPT1", "silverlink", "KAVIK_LPT1=silverlink: the SilverLink is a USB cable"},
      {"", "KAVIK_COM1", "silverlink:3", "silverlink:3: not a USB address"},
      {"", "KAVIK_COM1", "silverlink:0:7", "silverlink:0:7: not a USB address"},
      {"", "KAVIK_COM1", "silverlink:3:x", "silverlink:3:x: not a USB address"},
      {"", "KAVIK_COM1", "blacklink:/dev/ttyS0", "the black cable is a two-wire cable for LPT"},
      {"", "KAVIK_LPT1", "blacklink:", "name the serial port it is on"},
      {"", "KAVIK_LPT1", "blacklink:ttyS0", "name the serial port it is on"},
  };
  for (const auto& c : kCases) {
    FakeHost host;
    if (c.env_name != nullptr) host.env[c.env_name] = c.env_value;
    MappingResult result = ReadHostMapping(c.ini, host.Environment());
    EXPECT_NE(result.error.find(c.message_part), std::string::npos)
        << c.ini << " gave: " << result.error;
  }
}

// The keyword matches in either case, and what follows its first colon is kept as written:
// silverlink:3:7 gives "3:7", and plain SilverLink gives an empty device.
TEST(ReadHostMappingTest, CablesOnUsbAndOnModemLinesAreNamedByTheirValues) {
  FakeHost host;
  host.env = {{"KAVIK_COM2", "SilverLink"}, {"KAVIK_COM3", "silverlink:3:7"}};
  MappingResult result = ReadHostMapping(
      "[Host]\r\nLPT1=blacklink:/dev/ttyUSB1\r\nLPT2=BlackLink:/dev/ttyS0\r\n", host.Environment());
  ASSERT_EQ(result.error, "");
  const HostMapping& m = result.mapping;
  EXPECT_EQ(m.lpt[0].use, PortUse::kBlackLink);
  EXPECT_EQ(m.lpt[0].device, "/dev/ttyUSB1");
  EXPECT_EQ(m.lpt[1].device, "/dev/ttyS0");
  EXPECT_EQ(m.lpt[1].source, "[Host] LPT2");
  EXPECT_EQ(m.com[1].use, PortUse::kSilverLink);
  EXPECT_EQ(m.com[1].device, "");
  EXPECT_EQ(m.com[2].use, PortUse::kSilverLink);
  EXPECT_EQ(m.com[2].device, "3:7");
  EXPECT_TRUE(m.AnyDevice());
}

TEST(ReadHostMappingTest, APluggedInSilverLinkTakesTheFirstUnsetComPortWithoutAUart) {
  static const struct {
    const char* ini;
    bool plugged;
    int port;  // 0: none
  } kCases[] = {
      {"", true, 2},                               // COM1 has a UART
      {"", false, 0},                              // nothing plugged in
      {"[Host]\r\nCOM2=none\r\n", true, 3},        // a port that is set is left alone
      {"[Host]\r\nCOM4=silverlink\r\n", true, 4},  // mapped already: not twice
  };
  for (const auto& c : kCases) {
    FakeHost host;
    host.devices = {"/dev/ttyS0"};
    HostEnvironment env = host.Environment();
    int asked = 0;
    env.silverlink_plugged = [&asked, &c] {
      ++asked;
      return c.plugged;
    };
    MappingResult result = ReadHostMapping(c.ini, env);
    ASSERT_EQ(result.error, "") << c.ini;
    // found keeps the last match and count the number of matches, so a cable mapped to two ports
    // fails even when found is right. Ports are numbered from 1, the com array from 0.
    int found = 0;
    int count = 0;
    for (int n = 1; n <= 4; ++n) {
      if (result.mapping.com[static_cast<std::size_t>(n - 1)].use != PortUse::kSilverLink) continue;
      found = n;
      ++count;
    }
    EXPECT_EQ(found, c.port) << c.ini;
    EXPECT_LE(count, 1) << c.ini;
    EXPECT_LE(asked, 1) << "USB is looked at once at most";
  }
}

// Port numbers start at 1 and node numbers at 0, so LPT3 is /dev/parport2; the flag picks parport
// over ttyS.
TEST(DefaultDeviceTest, NamesTheUsualNodes) {
  EXPECT_EQ(DefaultDevice(true, 1), "/dev/parport0");
  EXPECT_EQ(DefaultDevice(true, 3), "/dev/parport2");
  EXPECT_EQ(DefaultDevice(false, 1), "/dev/ttyS0");
  EXPECT_EQ(DefaultDevice(false, 4), "/dev/ttyS3");
}

}  // namespace
}  // namespace machine
