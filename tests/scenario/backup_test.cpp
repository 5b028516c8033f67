// Backups and sends started at the virtual TI-86's keys: b receives them,
// x of a backup file restores one, d lists it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "calc/file_fault_machine.h"
#include "scenario/send_receive_rig.h"
#include "scenario/wire_packets.h"
#include "support/build_variant.h"
#include "vcalc/backup_image.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory_file.h"
#include "vcalc/user_action.h"

namespace scenario {
namespace {

constexpr std::int64_t kSecond = machine::kNsPerSecond;

std::vector<vcalc::Variable> Calculator() {
  return {
      {"A", vcalc::kTypeReal, Real(0xFC00, {0x31, 0x41, 0x59, 0x26})},
      {"Z", vcalc::kTypeComplex, std::vector<std::uint8_t>(20, 0x11)},
      {"PROG1", vcalc::kTypeProgram, Counted("\xE1\x3A\x44\x69\x73\x70")},
      {"S1", vcalc::kTypeString, Counted("Hello, TI")},
      {"xStat", vcalc::kTypeRealList, {0, 0}},
  };
}

vcalc::UserAction Action(const std::string& text) {
  const vcalc::ParsedAction parsed = vcalc::ParseAction(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error;
  return parsed.action;
}

// The backup file read from the layout peer link software reads, not by the
// program's reader: its parts, or a failure naming what did not agree.
struct BackupFileView {
  std::string error;
  std::uint16_t data_length = 0;
  std::vector<std::uint8_t> header;
  vcalc::BackupParts parts;
};

BackupFileView ReadBackupFile(const std::string& file) {
  BackupFileView view;
  const auto byte = [&file](std::size_t at) { return static_cast<std::uint8_t>(file[at]); };
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
  };
  if (file.size() < 57 + 11 || file.compare(0, 11, std::string("**TI86**\x1A\x0A\x00", 11)) != 0) {
    view.error = "signature";
    return view;
  }
  view.data_length = word(0x35);
  if (word(0x37) != 9 || byte(0x3B) != 0x1D) {
    view.error = "header size or type";
    return view;
  }
  view.header.assign(file.begin() + 0x39, file.begin() + 0x42);
  const std::uint16_t lengths[4] = {word(0x39), word(0x3C), word(0x3E), word(0x40)};
  std::size_t at = 0x42;
  for (int part = 0; part < 4; ++part) {
    if (part == 2 && lengths[2] == 0) continue;
    if (at + 2 > file.size() || word(at) != lengths[part]) {
      view.error = "length of part " + std::to_string(part + 1);
      return view;
    }
    at += 2;
    if (at + lengths[part] + 2 > file.size()) {
      view.error = "part " + std::to_string(part + 1) + " cut short";
      return view;
    }
    view.parts[static_cast<std::size_t>(part)].assign(
        file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + lengths[part]);
    at += lengths[part];
  }
  if (at + 2 != file.size()) {
    view.error = "bytes after the last part";
    return view;
  }
  std::uint16_t sum = 0;
  for (std::size_t i = 0x37; i < at; ++i) sum = static_cast<std::uint16_t>(sum + byte(i));
  if (word(at) != sum) view.error = "checksum";
  return view;
}

// Packet commands of one direction, in order.
std::vector<std::uint8_t> Commands(const vcalc::WireLog& log, vcalc::Direction direction,
                                   std::size_t from_packet = 0) {
  std::vector<std::uint8_t> commands;
  const std::vector<WirePacket> packets = PacketsOf(log, direction);
  for (std::size_t i = from_packet; i < packets.size(); ++i) commands.push_back(packets[i].command);
  return commands;
}

class Backup : public ::testing::Test {
 protected:
  Backup() : r_(1) {
    r_.SetIni("LPT1");
    for (const vcalc::Variable& v : Calculator()) r_.memory().Store(v);
    r_.memory().screen()[17] = 0x5A;
  }
  vcalc::WireLog& Log() { return r_.calc().wire_log(); }
  CalcRig r_;
};

TEST_F(Backup, BackupAndRestoreBringTheMemoryBackWithNoEotEitherWay) {
  const vcalc::Memory before = r_.memory();
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0) << r_.Console();
  EXPECT_NE(r_.Console().find("Backup of "), std::string::npos) << r_.Console();
  // After the ready check: the backup header, ACK and CTS, its ACK, the three
  // parts each acknowledged, and nothing after.
  EXPECT_EQ(Commands(Log(), vcalc::Direction::kToPc, 1),
            (std::vector<std::uint8_t>{0x06, 0x56, 0x15, 0x15, 0x15}));
  EXPECT_EQ(Commands(Log(), vcalc::Direction::kFromPc, 1),
            (std::vector<std::uint8_t>{0x56, 0x09, 0x56, 0x56, 0x56}));
  const std::vector<WirePacket> sent = PacketsOf(Log(), vcalc::Direction::kToPc);
  EXPECT_EQ(sent[1].data, vcalc::BackupHeader(vcalc::EncodeBackup(before)));

  // The memory changes, then the backup goes back.
  r_.memory().Remove("PROG1");
  r_.memory().Store({"NEW", vcalc::kTypeReal, Real(0xFC00, {0x11})});
  r_.memory().screen()[17] = 0;
  r_.calc().set_action({});
  Log().Clear();
  ASSERT_EQ(r_.Run("x mine.86b"), 0) << r_.Console();
  EXPECT_TRUE(r_.memory().SameVariables(before));
  EXPECT_EQ(r_.memory().screen(), before.screen());
  EXPECT_EQ(r_.memory().FreeBytes(), before.FreeBytes());
  // After the ready check and the directory: the header, the parts; no EOT.
  const std::vector<std::uint8_t> pc = Commands(Log(), vcalc::Direction::kFromPc);
  ASSERT_GE(pc.size(), 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(pc.end() - 5, pc.end()),
            (std::vector<std::uint8_t>{0x06, 0x56, 0x15, 0x15, 0x15}));
  const std::vector<std::uint8_t> ti = Commands(Log(), vcalc::Direction::kToPc);
  EXPECT_EQ(std::vector<std::uint8_t>(ti.end() - 5, ti.end()),
            (std::vector<std::uint8_t>{0x56, 0x09, 0x56, 0x56, 0x56}));
}

TEST_F(Backup, BackupFileAgreesWithTheFormatsDescription) {
  const vcalc::BackupParts expected = vcalc::EncodeBackup(r_.memory());
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0) << r_.Console();
  const std::string file = r_.rig().dir().Read("mine.86b");
  const BackupFileView view = ReadBackupFile(file);
  ASSERT_EQ(view.error, "");
  EXPECT_EQ(view.data_length, file.size() - 57);
  EXPECT_EQ(view.header, vcalc::BackupHeader(expected));
  EXPECT_EQ(view.parts, expected);
  EXPECT_EQ(r_.rig().dir().Beside("mine.86b"), std::vector<std::string>{});
  // The progress screen went over the three parts.
  const std::string console = r_.Console();
  EXPECT_NE(console.find("Waiting for the calculator. On the TI-86 press LINK, then SEND, then\n"
                         "  BCKUP to send a backup of its whole memory, or\n"
                         "  a kind of variable, select the variables and press XMIT.\n"
                         "Waiting up to 120 seconds; press any key to stop waiting.\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(Occurrences(console, "] Done"), 3) << console;
  EXPECT_NE(console.find("Getting variable : UserData, Backup"), std::string::npos) << console;
}

TEST_F(Backup, ABadChecksumOnAPartIsAnsweredWithErrAndThePartTakenAgain) {
  const vcalc::BackupParts expected = vcalc::EncodeBackup(r_.memory());
  r_.calc().set_action(Action("send-backup"));
  // Its packets with data: the header, then the parts; the system data once bad.
  r_.calc().set_fault(vcalc::FaultPlan::Parse("bad-checksum:2"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0) << r_.Console();
  EXPECT_EQ(ReadBackupFile(r_.rig().dir().Read("mine.86b")).parts, expected);
  EXPECT_EQ(Occurrences(Log().Hex(vcalc::Direction::kFromPc), "06 5A 00 00"), 1);
}

TEST_F(Backup, UserDataPast64KilobytesTravelsAsAFourthPartAndComesBack) {
  r_.memory().Clear();
  for (const char* name : {"BIG1", "BIG2", "BIG3"}) {
    r_.memory().Store(Sized(name, vcalc::kTypeProgram, 30000));
  }
  const vcalc::Memory before = r_.memory();
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b big.86b"), 0) << r_.Console();
  const BackupFileView view = ReadBackupFile(r_.rig().dir().Read("big.86b"));
  ASSERT_EQ(view.error, "");
  EXPECT_EQ(view.parts[1].size(), 65535u);
  EXPECT_EQ(view.parts[2].size(), 90000u - 65535u);

  r_.memory().Clear();
  r_.calc().set_action({});
  Log().Clear();
  ASSERT_EQ(r_.Run("x big.86b"), 0) << r_.Console();
  EXPECT_TRUE(r_.memory().SameVariables(before));
  const std::vector<std::uint8_t> pc = Commands(Log(), vcalc::Direction::kFromPc);
  EXPECT_EQ(std::vector<std::uint8_t>(pc.end() - 6, pc.end()),
            (std::vector<std::uint8_t>{0x06, 0x56, 0x15, 0x15, 0x15, 0x15}));
}

TEST_F(Backup, VariablesSentFromTheCalculatorAreWrittenAsReceiveWritesThem) {
  const std::vector<vcalc::Variable> all = Calculator();
  static const struct {
    const char* action;
    std::vector<int> sent;
  } kCases[] = {
      {"send:A,PROG1", {0, 2}},
      {"send:xStat,NOPE,A", {4, 0}},  // only what is there can be selected
      {"send-all", {0, 1, 2, 3, 4}},
  };
  for (const auto& c : kCases) {
    std::vector<vcalc::Variable> expected;
    for (int i : c.sent) expected.push_back(all[static_cast<std::size_t>(i)]);
    r_.calc().set_action(Action(c.action));
    Log().Clear();
    ASSERT_EQ(r_.Run("b sent.86g"), 0) << c.action << r_.Console();
    EXPECT_EQ(r_.rig().dir().Read("sent.86g"), SavedFile(expected, false)) << c.action;
    // Each variable: VAR, ACK and CTS, ACK, DATA, ACK; then EOT and its ACK.
    std::vector<std::uint8_t> ti = {};
    std::vector<std::uint8_t> pc = {};
    for (std::size_t n = 0; n < expected.size(); ++n) {
      ti.insert(ti.end(), {0x06, 0x56, 0x15});
      pc.insert(pc.end(), {0x56, 0x09, 0x56});
    }
    ti.push_back(0x92);
    pc.push_back(0x56);
    EXPECT_EQ(Commands(Log(), vcalc::Direction::kToPc, 1), ti) << c.action;
    EXPECT_EQ(Commands(Log(), vcalc::Direction::kFromPc, 1), pc) << c.action;
  }

  r_.calc().set_action(Action("send:A,PROG1"));
  ASSERT_EQ(r_.Run("b sent.86g"), 0);
  ASSERT_EQ(r_.Run("d sent.86g"), 0);
  EXPECT_NE(
      r_.Console().find("Entries in directory = 2\n" + kTableHead + EntryLine(0, "A", 10, "Real") +
                        EntryLine(1, "PROG1", 8, "Prgm") + kRule),
      std::string::npos)
      << r_.Console();
}

TEST_F(Backup, DirectoryOfABackupFileListsOneEntryWithItsParts) {
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0);
  const vcalc::BackupParts parts = vcalc::EncodeBackup(r_.memory());
  const int total = static_cast<int>(parts[0].size() + parts[1].size() + parts[3].size());
  ASSERT_EQ(r_.Run("d mine.86b"), 0);
  char lines[256];
  std::snprintf(lines, sizeof lines,
                "  System data          :%7zub\n  User data            :%7zub\n"
                "  User data past 64 KB :      0b\n  Variable table       :%7zub\n",
                parts[0].size(), parts[1].size(), parts[3].size());
  // The rig's transcript holds both runs.
  const std::string console = r_.Console();
  EXPECT_EQ(console.substr(console.rfind("Getting Directory\n")),
            "Getting Directory\n\nComment = " + kDefaultComment + "\nEntries in directory = 1\n" +
                kTableHead + EntryLine(0, "", total, "Backup") + kRule + lines)
      << r_.Console();
}

// How a wait for the calculator ends when nothing comes, or a key does.
TEST(BackupWait, EndsAfter120SecondsOrAtAKeyOnlyAtATerminal) {
  constexpr std::int64_t kKeyAt = 10 * kSecond;
  static const struct {
    bool key;
    bool terminal;
    int code;
    const char* message;
    std::int64_t min_ns;
    std::int64_t max_ns;
  } kCases[] = {
      {false, true, 20, "Error : nothing came from the calculator within 120 seconds.\n",
       120 * kSecond, 125 * kSecond},
      {true, true, 1, "Stopped waiting: nothing was received.\n", kKeyAt, kKeyAt + kSecond},
      // Without a terminal a key is always there and ends nothing.
      {true, false, 20, "Error : nothing came from the calculator within 120 seconds.\n",
       120 * kSecond, 125 * kSecond},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    r.rig().dir().Write("mine.86b", "earlier");
    r.rig().keys().set_interactive(c.terminal);
    if (c.key) r.rig().keys().Push(' ', c.terminal ? kKeyAt : 0);
    EXPECT_EQ(r.Run("b mine.86b"), c.code) << c.message;
    const std::string console = r.Console();
    EXPECT_EQ(console.substr(console.size() - std::string(c.message).size()), c.message) << console;
    EXPECT_EQ(console.find(c.terminal ? "press any key to stop waiting"
                                      : "Waiting up to 120 "
                                        "seconds.\n") == std::string::npos,
              false)
        << console;
    const std::int64_t elapsed = r.rig().pc().clock().NowNs();
    EXPECT_GE(elapsed, c.min_ns) << c.message;
    EXPECT_LE(elapsed, c.max_ns) << c.message;
    EXPECT_EQ(r.rig().dir().Read("mine.86b"), "earlier");
    EXPECT_EQ(r.rig().dir().Beside("mine.86b"), std::vector<std::string>{});
  }
}

TEST(BackupWait, WithoutAFileNameNothingOpensTheLink) {
  static const struct {
    const char* command;
    const char* console;
    int keys;
  } kCases[] = {
      {"b", "Getting Backup?\n", 0},
      {"B =X", "Backups cannot have variable names!\nGetting Backup?\n", 1},
  };
  for (const auto& c : kCases) {
    CalcRig r(1);
    r.SetIni("LPT1");
    r.rig().keys().Push(' ');
    EXPECT_EQ(r.Run(c.command), 1) << c.command;
    EXPECT_EQ(r.Console(), std::string(c.console) +
                               "Error : a file name is needed, for example: kavik-ti b mine.86b\n")
        << c.command;
    EXPECT_EQ(r.rig().keys().reads(), c.keys) << c.command;
    EXPECT_TRUE(r.calc().wire_log().bytes().empty()) << c.command;
    EXPECT_EQ(r.Ini(), IniWithPort("LPT1")) << c.command;
  }
}

TEST_F(Backup, RestoreRefusedOrStoppedLeavesTheMemoryAsItWas) {
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0);
  r_.memory().Remove("A");
  const vcalc::Memory changed = r_.memory();

  r_.calc().set_action(Action("refuse-backup"));
  Log().Clear();
  EXPECT_EQ(r_.Run("x mine.86b"), 30);
  EXPECT_NE(r_.Console().find("Error : the calculator refused the backup ( code 1 ); its "
                              "memory is unchanged.\n"),
            std::string::npos)
      << r_.Console();
  EXPECT_TRUE(r_.memory().SameVariables(changed));
  // The refusal is acknowledged and nothing of the backup follows.
  const std::vector<std::uint8_t> pc = Commands(Log(), vcalc::Direction::kFromPc);
  EXPECT_EQ(std::vector<std::uint8_t>(pc.end() - 2, pc.end()),
            (std::vector<std::uint8_t>{0x06, 0x56}));

  // A key before the user answers stops the wait.
  r_.calc().set_action({});
  r_.rig().keys().Push(' ', r_.rig().pc().clock().NowNs() + 2 * kSecond);
  EXPECT_EQ(r_.Run("x mine.86b"), 1);
  EXPECT_NE(r_.Console().find("Stopped waiting: the backup was not sent.\n"), std::string::npos)
      << r_.Console();
  EXPECT_TRUE(r_.memory().SameVariables(changed));
}

TEST_F(Backup, ACutOffBackupLeavesNoFileAndAnEarlierOneAsItWas) {
  for (bool earlier : {false, true}) {
    if (earlier) r_.rig().dir().Write("mine.86b", "earlier");
    r_.calc().set_action(Action("send-backup"));
    // In the middle of the system data.
    r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:3000"));
    EXPECT_EQ(r_.Run("b mine.86b"), 20) << earlier;
    EXPECT_NE(r_.Console().find(kDataTimeoutText), std::string::npos) << r_.Console();
    EXPECT_EQ(r_.rig().dir().Exists("mine.86b"), earlier);
    if (earlier) {
      EXPECT_EQ(r_.rig().dir().Read("mine.86b"), "earlier");
    }
    EXPECT_EQ(r_.rig().dir().Beside("mine.86b"), std::vector<std::string>{});
  }
}

TEST_F(Backup, ACutOffSendKeepsTheVariablesThatArrivedWhole) {
  const std::vector<vcalc::Variable> all = Calculator();
  r_.calc().set_action(Action("send-all"));
  Log().Clear();
  ASSERT_EQ(r_.Run("b whole.86g"), 0);
  // Stop within the third variable's data.
  const std::vector<WirePacket> sent = PacketsOf(Log(), vcalc::Direction::kToPc);
  std::size_t third_data = 0;
  int data_seen = 0;
  for (const WirePacket& p : sent) {
    if (p.command == 0x15 && ++data_seen == 3) third_data = p.data_first;
  }
  ASSERT_GT(third_data, 0u);
  r_.calc().set_action(Action("send-all"));
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(third_data + 2)));
  EXPECT_EQ(r_.Run("b cut.86g"), 20);
  EXPECT_EQ(r_.rig().dir().Read("cut.86g"), SavedFile({all[0], all[1]}, false));
}

TEST_F(Backup, TheUserStartsAboutASecondAfterTheReadyCheck) {
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0);
  const std::vector<vcalc::WireByte>& bytes = Log().bytes();
  ASSERT_GT(bytes.size(), 9u);
  // Bytes 0 to 7: the ready check and its answer; byte 8 begins the header.
  const std::int64_t pause = bytes[8].at_ns - bytes[0].at_ns;
  EXPECT_GE(pause, kSecond);
  EXPECT_LE(pause, kSecond + kSecond / 10);
}

TEST_F(Backup, RestoreNobodyAnswersEndsAfter120Seconds) {
  r_.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r_.Run("b mine.86b"), 0);
  // A clean restore, to find the calculator's ACK of the backup's header.
  r_.calc().set_action({});
  r_.calc().set_fault({});
  Log().Clear();
  ASSERT_EQ(r_.Run("x mine.86b"), 0);
  std::size_t ack_end = 0;
  const std::vector<WirePacket> ti = PacketsOf(Log(), vcalc::Direction::kToPc);
  const std::vector<WirePacket> pc = PacketsOf(Log(), vcalc::Direction::kFromPc);
  for (const WirePacket& p : pc) {
    if (p.command != 0x06) continue;
    for (const WirePacket& t : ti) {
      if (t.first > p.first) {
        ack_end = t.first + 4;
        break;
      }
    }
  }
  ASSERT_GT(ack_end, 0u);

  // The same sizes, so the directory before the restore takes as many bytes.
  r_.memory().Store({"A", vcalc::kTypeReal, Real(0xFC00, {0x99})});
  const vcalc::Memory changed = r_.memory();
  Log().Clear();
  r_.calc().set_fault(vcalc::FaultPlan::Parse("stop-after:" + std::to_string(ack_end)));
  const std::int64_t start = r_.rig().pc().clock().NowNs();
  EXPECT_EQ(r_.Run("x mine.86b"), 20);
  const std::string console = r_.Console();
  const std::string message =
      "Error : the calculator did not answer within 120 seconds; the backup was not sent.\n";
  EXPECT_EQ(console.substr(console.size() - message.size()), message) << console;
  EXPECT_GE(r_.rig().pc().clock().NowNs() - start, 120 * kSecond);
  EXPECT_TRUE(r_.memory().SameVariables(changed));
}

TEST_F(Backup, AFileThatCannotBeCreatedEndsTheCalculatorsSendToo) {
  for (const char* action : {"send-backup", "send:A"}) {
    r_.calc().set_action(Action(action));
    Log().Clear();
    EXPECT_EQ(r_.Run("b nodir/mine.86b"), 12) << action;
    EXPECT_NE(r_.Console().find("  Error : cannot create file nodir/mine.86b\n"), std::string::npos)
        << r_.Console();
    // The header acknowledged, then EXIT, acknowledged in turn.
    EXPECT_EQ(Commands(Log(), vcalc::Direction::kFromPc, 1),
              (std::vector<std::uint8_t>{0x56, 0x36}))
        << action;
    EXPECT_TRUE(r_.calc().Idle()) << action;
  }
}

// A disk that fills up while the calculator's user sends: as r, the file
// keeps the variables that arrived whole, and no temporary file is left.
TEST(BackupDiskFull, AFullDiskInASentVariableKeepsTheWholeOnes) {
  const std::vector<vcalc::Variable> all = Calculator();
  const std::size_t a_entry = SavedFile({all[0]}, false).size() - 57 - 2;
  for (bool earlier : {false, true}) {
    CalcRig r(1);
    r.SetIni("LPT1");
    for (const vcalc::Variable& v : all) r.memory().Store(v);
    if (earlier) r.rig().dir().Write("sent.86g", "earlier");
    r.calc().set_action(Action("send:A,PROG1"));
    calc_test::FileFaultMachine faulty(r.rig().pc());
    // In PROG1's entry.
    faulty.faults().size_limit = 57 + a_entry + 5;
    EXPECT_EQ(RunOn(faulty, r.rig(), "b sent.86g"), 12) << earlier;
    const std::string console = r.Console();
    const std::string last = "  Error : cannot write to file sent.86g\n";
    EXPECT_EQ(console.substr(console.size() - last.size()), last) << earlier;
    EXPECT_EQ(r.rig().dir().Read("sent.86g"), SavedFile({all[0]}, false)) << earlier;
    EXPECT_EQ(r.rig().dir().Beside("sent.86g"), std::vector<std::string>{}) << earlier;
    EXPECT_EQ(r.rig().pc().files().open_count(), 0) << earlier;
  }
}

// Files of the user's own that look like temporary names are never written
// over: the temporary file takes the first name beside the file that no file
// has, and is gone afterwards.
TEST_F(Backup, TemporaryNamesNeverTakeAUsersFile) {
  static const struct {
    const char* action;  // "" : a receive started by the program
    const char* tail;
    const char* file;
  } kCases[] = {
      {"", "r out.86g =A", "out.86g"},
      {"send-backup", "b out.86g", "out.86g"},
      {"send:A", "b out.86g", "out.86g"},
  };
  for (const auto& c : kCases) {
    const std::string file = c.file;
    const std::vector<std::string> own = {file + ".part", file + ".tmp", file + ".tmp1"};
    for (const std::string& name : own) r_.rig().dir().Write(name, "mine: " + name);
    r_.rig().dir().Write(file, "earlier");
    r_.calc().set_action(std::string(c.action).empty() ? vcalc::UserAction{} : Action(c.action));
    ASSERT_EQ(r_.Run(c.tail), 0) << c.tail << r_.Console();
    EXPECT_NE(r_.rig().dir().Read(file), "earlier") << c.tail;
    EXPECT_EQ(r_.rig().dir().Beside(file), own) << c.tail;
    for (const std::string& name : own) {
      EXPECT_EQ(r_.rig().dir().Read(name), "mine: " + name) << c.tail;
    }
  }
}

TEST(BackupSerial, BackupAndRestoreOverTheGraphLinkCable) {
  if (testing_support::kBuild32) GTEST_SKIP() << "kavik-ti32 has no serial driver";
  CalcRig r(0);
  r.rig().pc().PlugSerial(2, std::make_unique<vcalc::GraphLinkEnd>(r.calc().engine()));
  r.SetIni("COM2");
  for (const vcalc::Variable& v : Calculator()) r.memory().Store(v);
  const vcalc::Memory before = r.memory();
  r.calc().set_action(Action("send-backup"));
  ASSERT_EQ(r.Run("b mine.86b"), 0) << r.Console();
  EXPECT_EQ(ReadBackupFile(r.rig().dir().Read("mine.86b")).parts, vcalc::EncodeBackup(before));

  r.memory().Clear();
  r.calc().set_action({});
  ASSERT_EQ(r.Run("x mine.86b"), 0) << r.Console();
  EXPECT_TRUE(r.memory().SameVariables(before));
}
}  // namespace
}  // namespace scenario
