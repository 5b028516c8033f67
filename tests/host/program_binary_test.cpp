// The built programs run as a user runs them: output piped or on a terminal,
// the bitmap on standard output, the demo, ports mapped to host devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/binary_run.h"
#include "host/vt_screen.h"
#include "machine/host/console/cp437.h"
#include "platform/version.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

const std::string kProgram = KAVIK_TI_BINARY;
const std::string kProgram32 = KAVIK_TI32_BINARY;

const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";

bool HasEscape(const std::string& text) { return text.find('\x1b') != std::string::npos; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t ModifiedNs(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// A standard group file with one real number, for sending.
std::string GroupFileWithReal(const std::string& name) {
  std::string entry;
  auto word = [](std::string& s, int value) {
    s.push_back(static_cast<char>(value & 0xFF));
    s.push_back(static_cast<char>(value >> 8));
  };
  const std::string data("\x00\x00\xFC\x31\x41\x59\x26\x53\x58\x97", 10);  // 3.14159265358
  word(entry, static_cast<int>(name.size()) + 4);
  word(entry, 10);
  entry.push_back(0x00);
  entry.push_back(static_cast<char>(name.size()));
  entry += name;
  word(entry, 10);
  entry += data;
  std::string file("**TI86**\x1A\x0A\x00", 11);
  std::string comment = "sent by a test";
  comment.resize(42, '\0');
  file += comment;
  word(file, static_cast<int>(entry.size()));
  file += entry;
  int sum = 0;
  for (char c : entry) sum += static_cast<unsigned char>(c);
  word(file, sum & 0xFFFF);
  return file;
}

TEST(ProgramBinaryTest, PipedOutputIsPlainTextForBothPrograms) {
  for (const std::string& program : {kProgram, kProgram32}) {
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    BinaryResult run = RunBinary(program, {"d"}, dir.path(), QuietPorts());
    EXPECT_EQ(run.exit_code, 0) << program << run.err;
    EXPECT_FALSE(HasEscape(run.out)) << program;
    EXPECT_NE(run.out.find(std::string(kVersionNumbers) + "\xCE\xB1"), std::string::npos)
        << "α in UTF-8: " << program;
    EXPECT_NE(run.out.find("Entries in directory = "), std::string::npos) << program;
    EXPECT_NE(run.out.find("Calc Mem free = "), std::string::npos) << program;
    EXPECT_EQ(run.err, "");
  }
}

TEST(ProgramBinaryTest, BitmapOnStandardOutputIsTheSameAsTheFile) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  BinaryResult to_file = RunBinary(kProgram, {"s", "shot.bmp"}, dir.path(), QuietPorts());
  ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
  BinaryResult to_stdout = RunBinary(kProgram, {"s"}, dir.path(), QuietPorts());
  ASSERT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
  const std::string file = dir.Read("shot.bmp");
  EXPECT_EQ(file.size(), 1086u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(to_stdout.out, file) << "standard output holds the bitmap and nothing else";
  // The console went to standard error instead.
  EXPECT_NE(to_stdout.err.find("Getting screen"), std::string::npos);
  EXPECT_FALSE(HasEscape(to_stdout.err));
}

TEST(ProgramBinaryTest, DemoListsTheDemoCalculatorAndKeepsItsConfigurationAsItWas) {
  TempDir dir;
  const std::string ini = ReadFile(std::string(KAVIK_SOURCE_DIR) + "/demo/kavik-ti.ini");
  ASSERT_FALSE(ini.empty());
  dir.Write("kavik-ti.ini", ini);
  // As make demo runs it: only the demo's own settings.
  BinaryResult run = RunBinary(kProgram, {"d"}, dir.path(), {});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Entries in directory = 11"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("|           PROG1 |        24b |           Prgm |"), std::string::npos)
      << run.out;
  EXPECT_TRUE(dir.Exists("kavik-vcalc.86g")) << "the demo memory is kept for the next run";
  EXPECT_EQ(dir.Read("kavik-ti.ini"), ini) << "rewritten by the program, byte for byte the same";
}

TEST(ProgramBinaryTest, VirtualCalculatorKeepsWhatWasSentToIt) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  dir.Write("new.86g", GroupFileWithReal("NEW"));
  BinaryResult first = RunBinary(kProgram, {"d"}, dir.path(), QuietPorts());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string memory = dir.PathOf("kavik-vcalc.86g");
  const std::int64_t created = ModifiedNs(memory);
  ASSERT_GT(created, 0);
  BinaryResult listed = RunBinary(kProgram, {"d"}, dir.path(), QuietPorts());
  EXPECT_EQ(ModifiedNs(memory), created) << "a run that changed nothing leaves the file alone";

  BinaryResult sent = RunBinary(kProgram, {"x", "new.86g"}, dir.path(), QuietPorts());
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  EXPECT_NE(ReadFile(memory).find("NEW"), std::string::npos);
  BinaryResult again = RunBinary(kProgram, {"d"}, dir.path(), QuietPorts());
  EXPECT_NE(again.out.find("|             NEW |        10b |           Real |"), std::string::npos)
      << again.out;
}

// The virtual calculator comes alive only when a command uses its port:
// one that opens no link takes no lock, makes no memory file and reads no
// fault plan, on a parallel port and a serial one alike.
TEST(ProgramBinaryTest, CommandsThatOpenNoLinkLeaveTheVirtualCalculatorAlone) {
  // In a folder that holds only the saved file, it stays so.
  {
    TempDir dir;
    dir.Write("a.86g", GroupFileWithReal("A"));
    const BinaryResult run = RunBinary(kProgram, {"d", "a.86g"}, dir.path(), QuietPorts());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.86g"});
  }
  const std::vector<std::vector<std::string>> kCommands = {
      {"d", "a.86g"}, {"m", "-g", "b.86g", "a.86g"}, {"help"}, {"--ports"}, {"--version"}};
  for (const char* port : {"LPT1", "COM1"}) {
    SCOPED_TRACE(port);
    TempDir dir;
    dir.Write("kavik-ti.ini",
              "[Kavik-TI]\r\nPort=" + std::string(port) + "\r\nCalculator=TI-86\r\n");
    dir.Write("a.86g", GroupFileWithReal("A"));
    EnvSettings bad_fault = QuietPorts({{"KAVIK_LPT1", "none"}, {"KAVIK_VIRTUALFAULT", "explode"}});
    bad_fault[std::string("KAVIK_") + port] = "virtual";
    for (const std::vector<std::string>& command : kCommands) {
      SCOPED_TRACE(command[0]);
      const BinaryResult run = RunBinary(kProgram, command, dir.path(), bad_fault);
      EXPECT_NE(run.exit_code, 255) << run.err;
      EXPECT_EQ(run.err.find("explode"), std::string::npos) << run.err;
      EXPECT_FALSE(dir.Exists("kavik-vcalc.86g"));
    }
    // The link opened: the fault plan is read.
    const BinaryResult listed = RunBinary(kProgram, {"d"}, dir.path(), bad_fault);
    EXPECT_EQ(listed.exit_code, 255);
    EXPECT_NE(listed.err.find("VirtualFault=explode"), std::string::npos) << listed.err;

    // Held by another program: a command that opens no link does not wait for it.
    EnvSettings good = bad_fault;
    good.erase("KAVIK_VIRTUALFAULT");
    ASSERT_EQ(RunBinary(kProgram, {"d"}, dir.path(), good).exit_code, 0);
    const int held = ::open(dir.PathOf("kavik-vcalc.86g").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const BinaryResult file = RunBinary(kProgram, {"d", "a.86g"}, dir.path(), good);
    EXPECT_EQ(file.exit_code, 0) << file.err;
    EXPECT_EQ(file.err, "");
    const BinaryResult link = RunBinary(kProgram, {"d"}, dir.path(), good);
    EXPECT_EQ(link.exit_code, 255);
    EXPECT_NE(link.err.find("is held by another program"), std::string::npos) << link.err;
    ::close(held);
  }
}

TEST(ProgramBinaryTest, MappedDeviceThatCannotBeOpenedEndsWithItsNameAndCode255) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  const EnvSettings env = QuietPorts({{"KAVIK_LPT1", "/nonexistent/parport9"}});
  BinaryResult run = RunBinary(kProgram, {"d"}, dir.path(), env);
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_NE(run.err.find("cannot open /nonexistent/parport9 for LPT1"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ppdev"), std::string::npos) << run.err;
  // A run that never uses the port does not care (b without a file name stops
  // before the link).
  BinaryResult help = RunBinary(kProgram, {"b"}, dir.path(), env);
  EXPECT_EQ(help.exit_code, 1) << help.err;
  EXPECT_EQ(help.err, "");
}

// A mapping that cannot work stops every run before it starts; settings of
// the virtual calculator that cannot work stop a run when it first uses the
// calculator's port, before a byte moves, and a run that never does (d FILE)
// does not care.
TEST(ProgramBinaryTest, MappingThatCannotWorkIsRefusedBeforeTheRun) {
  static const struct {
    EnvSettings env;
    const char* ini_host;
    const char* message;
    bool at_first_use;
  } kCases[] = {
      {{{"KAVIK_COM2", "loopback"}}, "", "KAVIK_COM2=loopback: a loop-back plug", false},
      {{}, "[Host]\r\nVirtualPace=slow\r\n", "[Host] VirtualPace=slow", false},
      {{{"KAVIK_VIRTUALFAULT", "explode"}}, "", "VirtualFault=explode", true},
      {{{"KAVIK_VIRTUALACTION", "dance"}}, "", "VirtualAction=dance: unknown action", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    dir.Write("kavik-ti.ini", std::string(kIni) + c.ini_host);
    EnvSettings env = QuietPorts(c.env);
    if (std::string(c.ini_host).find("VirtualPace") != std::string::npos) {
      env.erase("KAVIK_VIRTUALPACE");
    }
    BinaryResult run = RunBinary(kProgram, {"d"}, dir.path(), env);
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find(c.at_first_use ? "Entries in directory" : "Getting Directory"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(dir.Exists("kavik-vcalc.86g"));
    if (!c.at_first_use) continue;
    dir.Write("a.86g", dir.Read("kavik-ti.ini"));  // any file: d FILE opens no link
    BinaryResult file = RunBinary(kProgram, {"d", "a.86g"}, dir.path(), env);
    EXPECT_NE(file.exit_code, 255) << file.err;
    EXPECT_EQ(file.err.find(c.message), std::string::npos) << file.err;
  }
}

// The demo's calculator backed up from its LINK menu, changed, and restored:
// its memory file is as it was before.
TEST(ProgramBinaryTest, BackupFromTheVirtualCalculatorRestoresItsMemory) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  BinaryResult backup = RunBinary(kProgram, {"b", "mine.86b"}, dir.path(),
                                  QuietPorts({{"KAVIK_VIRTUALACTION", "send-backup"}}));
  ASSERT_EQ(backup.exit_code, 0) << backup.out << backup.err;
  EXPECT_NE(backup.out.find("saved to mine.86b"), std::string::npos) << backup.out;
  const std::string memory = dir.Read("kavik-vcalc.86g");

  BinaryResult one = RunBinary(kProgram, {"r", "one.86g", "=A"}, dir.path(), QuietPorts());
  ASSERT_EQ(one.exit_code, 0) << one.out;
  dir.Write("kavik-vcalc.86g", dir.Read("one.86g"));
  BinaryResult restore = RunBinary(kProgram, {"x", "mine.86b"}, dir.path(), QuietPorts());
  ASSERT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_EQ(dir.Read("kavik-vcalc.86g"), memory);

  BinaryResult refused = RunBinary(kProgram, {"x", "mine.86b"}, dir.path(),
                                   QuietPorts({{"KAVIK_VIRTUALACTION", "refuse-backup"}}));
  EXPECT_EQ(refused.exit_code, 30) << refused.out;
  EXPECT_NE(refused.out.find("refused the backup ( code 1 )"), std::string::npos) << refused.out;
}

TEST(ProgramBinaryTest, CorruptMemoryFileIsNeitherUsedNorOverwritten) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  dir.Write("kavik-vcalc.86g", "not a group file");
  BinaryResult run = RunBinary(kProgram, {"d"}, dir.path(), QuietPorts());
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_NE(run.err.find("not a valid TI-86 group file"), std::string::npos) << run.err;
  EXPECT_EQ(dir.Read("kavik-vcalc.86g"), "not a group file");
}

// Under a terminal: the progress screen where a DOS user sees it while the
// variables move, and after a link failure (code 20) the terminal as it was.
TEST(ProgramBinaryTest, TerminalShowsTheProgressScreenAndIsRestoredAfterALinkFailure) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  VtScreen vt(25, 80);
  std::size_t fed = 0;
  bool seen_during_transfer = false;
  std::string title_row;
  std::string status_row;
  std::string bar_row;
  auto watch = [&](const std::string& so_far, pid_t) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    bool moving = false;
    for (int row = 1; row < 23; ++row) {
      moving = moving || vt.Row(row).find("Getting variable") != std::string::npos;
    }
    if (!seen_during_transfer && moving && vt.Row(24).starts_with("Total [") &&
        vt.Row(23).starts_with("Var ")) {
      seen_during_transfer = true;
      title_row = vt.Row(0);
      status_row = vt.Row(23);
      bar_row = vt.Row(24);
    }
    return std::string();
  };
  // Real pace, so the transfer takes a while; the calculator stops half way.
  const EnvSettings env =
      QuietPorts({{"KAVIK_VIRTUALPACE", "real"}, {"KAVIK_VIRTUALFAULT", "stop-after:1500"}});
  PtyRun run = RunInPty(kProgram, {"r", "all.86g"}, dir.path(), env, 25, 80, watch);
  EXPECT_EQ(run.result.exit_code, 20);
  EXPECT_TRUE(seen_during_transfer) << vt.Row(0) << "\n" << vt.Row(23) << "\n" << vt.Row(24);
  EXPECT_TRUE(title_row.starts_with(" Kavik-TI " + machine::Cp437ToUtf8(kVersionText)))
      << title_row;
  EXPECT_NE(status_row.find("Time Left"), std::string::npos) << status_row;
  EXPECT_NE(bar_row.find("BPS"), std::string::npos) << bar_row;
  EXPECT_EQ(vt.At(0, 1).background, 1) << "the title row is black on red";
  EXPECT_EQ(vt.At(23, 0).background, 4) << "the status rows are on blue";
  // The run ends inside the progress screen: the explanation in the window,
  // the fixed rows still there.
  bool explained = false;
  for (int row = 1; row < 23; ++row) {
    explained = explained || vt.Row(row).find("Error in linking ( Data Timeout )") == 2;
  }
  EXPECT_TRUE(explained);
  EXPECT_TRUE(vt.Row(0).starts_with(" Kavik-TI " + machine::Cp437ToUtf8(kVersionText)));
  EXPECT_TRUE(run.modes_restored) << "the terminal's modes are as they were";
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_TRUE(vt.attributes_reset());
  EXPECT_TRUE(vt.full_scroll_region());
}

TEST(ProgramBinaryTest, CtrlCEndsTheRunAndGivesTheTerminalBack) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  VtScreen vt(30, 100);
  std::size_t fed = 0;
  bool typed = false;
  auto watch = [&](const std::string& so_far, pid_t) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    if (!typed && so_far.find("Getting variable") != std::string::npos) {
      typed = true;
      return std::string("\x03");
    }
    return std::string();
  };
  const EnvSettings env = QuietPorts({{"KAVIK_VIRTUALPACE", "real"}});
  PtyRun run = RunInPty(kProgram, {"r", "all.86g"}, dir.path(), env, 30, 100, watch);
  EXPECT_TRUE(typed);
  EXPECT_EQ(run.result.signal, SIGINT);
  EXPECT_TRUE(run.modes_restored);
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_TRUE(vt.attributes_reset());
  EXPECT_TRUE(vt.full_scroll_region());
}

TEST(ProgramBinaryTest, CrashSignalStillGivesTheTerminalBack) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  VtScreen vt(25, 80);
  std::size_t fed = 0;
  bool crashed = false;
  auto watch = [&](const std::string& so_far, pid_t pid) {
    vt.Feed(std::string_view(so_far).substr(fed));
    fed = so_far.size();
    if (!crashed && so_far.find("Getting variable") != std::string::npos) {
      crashed = true;
      kill(pid, SIGSEGV);
    }
    return std::string();
  };
  const EnvSettings env = QuietPorts({{"KAVIK_VIRTUALPACE", "real"}});
  PtyRun run = RunInPty(kProgram, {"r", "all.86g"}, dir.path(), env, 25, 80, watch);
  EXPECT_TRUE(crashed);
  // Dead of the signal, or (under AddressSanitizer) reported and ended by it.
  EXPECT_TRUE(run.result.signal == SIGSEGV || run.result.exit_code != 0);
  EXPECT_TRUE(run.modes_restored);
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_TRUE(vt.full_scroll_region());
}

TEST(ProgramBinaryTest, KeyPressedOnTheTerminalIsTakenAndNotEchoed) {
  TempDir dir;
  // An unknown calculator model costs a five-second wait that a key ends.
  dir.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI99\r\n");
  bool typed = false;
  auto watch = [&](const std::string& so_far, pid_t) {
    if (!typed && so_far.find("Please press a key or wait 5 seconds") != std::string::npos) {
      typed = true;
      return std::string("q");
    }
    return std::string();
  };
  // Real time, so the wait lasts until the key comes.
  PtyRun run = RunInPty(kProgram, {"b"}, dir.path(), QuietPorts({{"KAVIK_VIRTUALPACE", "real"}}),
                        25, 80, watch);
  EXPECT_TRUE(typed);
  EXPECT_EQ(run.result.exit_code, 1) << "b without a file name";
  EXPECT_EQ(run.unread_input, 0) << "the program took the key";
  EXPECT_NE(run.result.out.find("Getting Backup?"), std::string::npos);
  VtScreen vt(25, 80);
  vt.Feed(run.result.out);
  bool echoed = false;
  for (int row = 0; row < 25; ++row) echoed = echoed || vt.Row(row).find('q') == 0;
  EXPECT_FALSE(echoed);
  EXPECT_TRUE(run.modes_restored);
}

}  // namespace
}  // namespace testing_support
