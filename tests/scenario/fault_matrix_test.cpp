// The fault matrix: every fault plan of the virtual TI-86 against every
// command that talks to the calculator, on the parallel and the serial cable,
// each cell a whole run of the program. Every cell must end in bounded time
// with a documented exit code and a clear message, leave the terminal and the
// port as documented, destroy no earlier file without cause, lose nothing
// that arrived, and write no file that claims to be valid when it is not.
// The cells also make up docs/faults.md (see tools/faults_doc.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calc/ti86_link.h"
#include "machine/emulated_pc.h"
#include "platform/machine.h"
#include "port/link_port.h"
#include "port/uart.h"
#include "scenario/fault_doc.h"
#include "scenario/saved_file_forms.h"
#include "scenario/send_receive_rig.h"
#include "scenario/wire_packets.h"
#include "support/build_variant.h"
#include "vcalc/backup_image.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/user_action.h"

namespace scenario {
namespace {

// Runs each command on each cable once without a fault, then once for each fault plan, and judges
// what the run left behind. RunCell makes a fresh rig, runs under a watchdog and collects an
// Outcome; MapOf and FaultCases turn the clean run's wire log into plans; Judge returns a Verdict
// with the failed checks. The clean run must come first, as time limits, stop points and expected
// files derive from it. The verdicts form a section that is compared with docs/faults.md or
// written to it. Further tests give Judge altered outcomes to show that it notices.
constexpr std::int64_t kSecondNs = machine::kNsPerSecond;
// A fault may cost a run this much more than the clean run: time-outs,
// resends, the calculator giving up.
constexpr std::int64_t kGraceNs = 60 * kSecondNs;
// A run still going this long after the clean run took is stopped as hung.
constexpr std::int64_t kWatchdogNs = 180 * kSecondNs;
// The attribute the run finds; a restored screen shows it again.
constexpr std::uint8_t kStartAttr = 0x1E;

enum class Cable { kLpt1, kCom1 };

// The name goes into kavik-ti.ini, the section keys, the table rows and the test names, so a
// change here also changes the document.
const char* CableName(Cable cable) { return cable == Cable::kLpt1 ? "LPT1" : "COM1"; }

// What a command does with the files and the calculator, for the judge.
enum class Kind { kList, kReceive, kSend, kScreen, kBackup, kSentVariables, kRestore };

// One row of the matrix, before the cable is chosen. kind selects the checks in Judge, while word
// is part of the section's key and so ties the row to the document.
struct Command {
  const char* word;  // the document's and the test's name for the cell
  const char* tail;
  Kind kind;
  // Empty when nobody acts at the calculator. It must not be null, because RunCell looks at its
  // first character.
  const char* action = "";  // what the virtual TI-86's user does
  // Defaults to word, which works as long as word is a valid test name. A word with blanks needs
  // its own, as in "b of sent variables" and b_sent_variables.
  const char* test_name = word;
};

// What the calculator's user sends into b out.86g.
const char kSentNames[] = "A,PROG1,PIC1";

// The order counts: AllKeys lists the sections in it, and the judge tests take entries 1, 5 and 7
// by index.
const Command kCommands[] = {
    {"d", "d", Kind::kList},
    {"r", "r out.86g", Kind::kReceive},
    {"rc", "rc out.86g", Kind::kReceive},
    {"x", "x send.86g", Kind::kSend},
    {"s", "s shot.bmp", Kind::kScreen},
    {"b", "b backup.86b", Kind::kBackup, "send-backup"},
    {"b of sent variables", "b out.86g", Kind::kSentVariables, "send:A,PROG1,PIC1",
     "b_sent_variables"},
    {"x of a backup", "x backup.86b", Kind::kRestore, "", "x_backup"},
};
const Cable kCables[] = {Cable::kLpt1, Cable::kCom1};

// Gives for example "d on LPT1", the same text as the section heading after "## ", by which a cell
// finds its section.
std::string KeyOf(std::string_view word, Cable cable) {
  return std::string(word) + " on " + CableName(cable);
}

// The order is that of the document: the commands on LPT1, the commands on COM1, then the keys
// from HostFaultDocKeys. Both builds use the full list, although the 32-bit one runs no COM1
// cells.
std::vector<std::string> AllKeys() {
  std::vector<std::string> keys;
  for (Cable cable : kCables) {
    for (const Command& command : kCommands) keys.push_back(KeyOf(command.word, cable));
  }
  for (const std::string& key : HostFaultDocKeys()) keys.push_back(key);
  return keys;
}

// The files every run starts with.
std::vector<vcalc::Variable> SentVariables() {
  // The names sent must not occur in the demo memory: Judge takes variables with these names out
  // of the calculator's memory and expects the rest to equal the demo memory.
  vcalc::Variable pic = Sized("SPIC", vcalc::kTypePicture, 1010);
  // The first two bytes are the length of the rest, low byte first: 0x03F0 is 1008, and with the
  // length word that makes the 1010 bytes of the variable.
  pic.data[0] = 0xF0;
  pic.data[1] = 0x03;
  // SA is 1.618, in the calculator's layout.
  return {{"SA", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x16, 0x18, 0, 0, 0, 0, 0}},
          {"SPROG", vcalc::kTypeProgram, {9, 0, ':', 'D', 'i', 's', 'p', ' ', 'S', 'A', '\n'}},
          pic};
}
const std::string& OldOut() {
  // Its content has to differ from what any receive here writes, or Judge could not tell an
  // untouched file from a new one.
  static const std::string file =
      SavedFile({{"OLD", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x42, 0, 0, 0, 0, 0, 0}}}, false);
  return file;
}
const std::string& SendFile() {
  static const std::string file = SavedFile(SentVariables(), false);
  return file;
}
// It need not be a valid picture; it has to differ from the screen shot of a clean run.
const std::string kOldShot = "BM an earlier screen shot";

// The calculator a restore brings back: other than the demo memory, so that
// a restore shows.
vcalc::Memory BackedUpMemory() {
  vcalc::Memory memory = vcalc::DemoMemory();
  memory.Clear();
  for (const vcalc::Variable& v : SentVariables()) memory.Store(v);
  return memory;
}

// backup.86b, written from the format's description: the signature and
// comment, the data length, the 9-byte header, each part after its length
// (the third only when it holds data), the checksum.
const std::string& BackupFile() {
  static const std::string file = [] {
    const vcalc::BackupParts parts = vcalc::EncodeBackup(BackedUpMemory());
    std::string data;
    // The 9 is the length word of the header, written in the same way as the length in front of
    // each part below.
    Put16(&data, 9);
    for (std::uint8_t byte : vcalc::BackupHeader(parts)) data.push_back(static_cast<char>(byte));
    for (const std::vector<std::uint8_t>& part : parts) {
      // An empty part leaves no trace, not even a zero length word.
      if (part.empty()) continue;
      Put16(&data, part.size());
      data.append(part.begin(), part.end());
    }
    // The length 11 is passed because the signature ends in a zero byte, which the constructor
    // without a length would drop: 8 characters and 3 control bytes.
    std::string bytes("**TI86**\x1A\x0A\x00", 11);
    bytes += kDefaultComment;
    // Zeros fill the comment field to 42 bytes, so the data length stands at offset 53 however
    // long the comment is.
    bytes.resize(11 + 42, '\0');
    Put16(&bytes, data.size());
    std::uint16_t sum = 0;
    // The checksum covers the data without signature, comment or data length, and wraps at 16
    // bits. The cast matters where char is signed: a byte of 0xF0 has to add 240, not subtract 16.
    for (char c : data) sum = static_cast<std::uint16_t>(sum + static_cast<unsigned char>(c));
    bytes += data;
    Put16(&bytes, sum);
    return bytes;
  }();
  return file;
}

std::vector<vcalc::Variable> SentFromTheCalculator() {
  std::vector<vcalc::Variable> sent;
  const vcalc::Memory demo = vcalc::DemoMemory();
  std::string names = kSentNames;
  // For "A,PROG1,PIC1" at takes the values 0, 2 and 8. The last name has no comma, so end becomes
  // the size 12, and at = 13 ends the loop.
  for (std::size_t at = 0; at <= names.size();) {
    std::size_t end = names.find(',', at);
    if (end == std::string::npos) end = names.size();
    // Each name must exist in the demo memory, since the result of Find is dereferenced at once.
    sent.push_back(*demo.Find(names.substr(at, end - at)));
    at = end + 1;
  }
  return sent;
}

std::vector<vcalc::Variable> DemoVariables() { return vcalc::DemoMemory().variables(); }

// n must not be larger than vars.size(). With n = 0 the result is empty, which Judge uses to
// recognise a valid file without variables.
std::vector<vcalc::Variable> FirstOf(const std::vector<vcalc::Variable>& vars, std::size_t n) {
  return {vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Thrown from the watchdog's event in the middle of a run, so that it leaves the program wherever
// it is waiting; RunCell catches it.
struct Hung {};

// What one run left behind.
struct Outcome {
  // Stays -1 when the run hung, so Judge looks at hung before it holds the code against the
  // documented ones.
  int exit_code = -1;
  bool hung = false;
  std::string console;  // after the start-up lines
  std::int64_t duration_ns = 0;
  std::uint8_t attr = 0;
  // The text window is the whole screen, from 1,1 to 80,25.
  bool full_window = false;
  // The window is rows 2 to 23. Judge accepts it too, but the terminal column then names it.
  bool progress_window = false;
  bool port_released = false;
  // The directory's files by name with their bytes, read after the run. A missing name means that
  // the file is gone.
  std::map<std::string, std::string> files;
  bool out_opens = false;  // out.86g through Ti86Link::OpenFile
  // Stays 0 when the file was refused, so it has a meaning only together with out_opens.
  int out_entries = 0;
  std::vector<vcalc::Variable> calc_vars;
  vcalc::WireLog log;
};

// out.86g as the program itself reads it.
void OpenWithTheProgram(Outcome* out) {
  // An absent file is not offered to the reader; out_opens then stays false and Judge reports the
  // absence by itself.
  if (!out->files.count("out.86g")) return;
  LinkPortStart();
  auto reader = std::make_unique<Ti86Link>(0);
  reader->OpenFile("out.86g");
  out->out_opens = reader->FileError == 0;
  // FileDirLast is the index of the last entry, hence the one added to get a count.
  out->out_entries = out->out_opens ? reader->FileDirLast + 1 : 0;
  reader->CloseFile();
  reader.reset();
  FreeTransferBuffer();
}

Outcome RunCell(const Command& command, Cable cable, const std::string& plan,
                std::int64_t watchdog_ns) {
  Outcome out;
  // With COM1 the rig gets 0 instead of a parallel port number, and the calculator's engine is
  // plugged into the serial port below.
  CalcRig r(cable == Cable::kLpt1 ? 1 : 0);
  if (cable == Cable::kCom1) {
    r.rig().pc().PlugSerial(1, std::make_unique<vcalc::GraphLinkEnd>(r.calc().engine()));
  }
  r.SetIni(CableName(cable));
  r.memory() = vcalc::DemoMemory();
  // Each run starts with the same four data files, whatever its command, so that Judge can see
  // when a command touches a file that is not its own.
  r.rig().dir().Write("out.86g", OldOut());
  r.rig().dir().Write("send.86g", SendFile());
  r.rig().dir().Write("shot.bmp", kOldShot);
  r.rig().dir().Write("backup.86b", BackupFile());
  if (*command.action != '\0') {
    const vcalc::ParsedAction action = vcalc::ParseAction(command.action);
    EXPECT_TRUE(action.ok()) << command.action;
    r.calc().set_action(action.action);
  }
  // An empty plan is the clean run. A plan that does not parse fails the test here, so a misspelt
  // one cannot pass for a fault that did no harm.
  if (!plan.empty()) {
    const vcalc::FaultPlan parsed = vcalc::FaultPlan::Parse(plan);
    EXPECT_TRUE(parsed.ok()) << plan << ": " << parsed.error();
    r.calc().set_fault(parsed);
  }
  machine::EmulatedPc& pc = r.rig().pc();
  pc.screen().set_attr(kStartAttr);

  const std::int64_t start_ns = pc.clock().NowNs();
  // The limit is in the emulated machine's time, so a program that waits for a calculator that
  // fell silent reaches it without that much real time passing.
  machine::Timer watchdog([] { throw Hung{}; });
  watchdog.ArmAt(pc.events(), start_ns + watchdog_ns);
  try {
    out.exit_code = r.Run(command.tail);
  } catch (const Hung&) {
    out.hung = true;
  }
  // A run that ended by itself leaves the timer armed; without this it could still fire and throw
  // outside the try block.
  watchdog.Cancel();
  out.duration_ns = pc.clock().NowNs() - start_ns;

  // Screen, port, calculator and log are recorded before the machine is installed again and the
  // reader opens out.86g, so they show the state the run itself left.
  out.console = r.Console();
  const machine::TextScreen& screen = pc.screen();
  out.attr = screen.attr();
  out.full_window = screen.window_left() == 1 && screen.window_top() == 1 &&
                    screen.window_right() == 80 && screen.window_bottom() == 25;
  out.progress_window = screen.window_left() == 1 && screen.window_top() == 2 &&
                        screen.window_right() == 80 && screen.window_bottom() == 23;
  if (cable == Cable::kLpt1) {
    // Bits 0 and 1 of the data register are the two link lines. Both set means that neither is
    // held low.
    out.port_released = (pc.lpt(1).data() & 3) == 3;
  } else {
    out.port_released = !UartPorts[1].Open && pc.uart(1)->modem_control() == 0 &&
                        pc.GetInterruptVector(0x0C) == machine::EmulatedPc::StandInHandler(0x0C) &&
                        (pc.pic().mask() & 0x10) != 0;
  }
  out.calc_vars = r.memory().variables();
  out.log = r.calc().wire_log();

  InstallMachine(&pc);
  // A run that ended through Hung was cut off in the middle, so its calculator object is dropped
  // here, before the directory is read.
  DiscardCalculator();
  for (const auto& entry : std::filesystem::directory_iterator(r.rig().dir().path())) {
    const std::string name = entry.path().filename().string();
    out.files[name] = r.rig().dir().Read(name);
  }
  // Comes after the files were read into memory, so the reader cannot affect the bytes that Judge
  // compares, and it needs them to know whether out.86g exists.
  OpenWithTheProgram(&out);
  return out;
}

// Where a clean run's exchanges lie in its wire log.
struct CleanMap {
  // Empty when the run asked for no directory; FaultCases then leaves out the mid-directory fault.
  std::vector<WirePacket> listing;       // the calculator's VAR packets of the directory
  std::vector<WirePacket> data_packets;  // variable or screen data, either way
  // 1-based number, among the calculator's packets with data, of its first
  // variable or screen data packet; 0 when it sends none.
  int first_calc_data = 0;
  // Counts the bytes of both directions, as do the packet positions, so the two can be used
  // together as stop points.
  std::size_t log_size = 0;
};

// Positions in both packet lists refer to the same log, so packets of the PC and of the calculator
// can be put in order by comparing first.
CleanMap MapOf(const vcalc::WireLog& log) {
  CleanMap map;
  map.log_size = log.bytes().size();
  const std::vector<WirePacket> from_pc = PacketsOf(log, vcalc::Direction::kFromPc);
  const std::vector<WirePacket> to_pc = PacketsOf(log, vcalc::Direction::kToPc);
  std::size_t listing_from = 0;
  std::size_t listing_to = 0;
  for (const WirePacket& p : from_pc) {
    // The directory request is the first A2 packet from the PC with 15 as its third data byte. The
    // size check comes first, so a short packet is not read past its end.
    if (p.command == 0xA2 && p.data.size() >= 3 && p.data[2] == 0x15) {
      listing_from = p.first;
      break;
    }
  }
  // Without a directory request there is no free memory packet to set aside, so the first data
  // packet already counts as variable or screen data.
  bool free_memory_seen = listing_from == 0;
  if (listing_from != 0) {
    for (const WirePacket& p : to_pc) {
      // The listing ends at the first 92 after the request. If there is none, listing_to stays 0
      // and no packet can lie between the bounds.
      if (p.first > listing_from && p.command == 0x92) {
        listing_to = p.first;
        break;
      }
    }
  }
  int calc_with_data = 0;
  std::vector<WirePacket> free_memory;
  for (const WirePacket& p : to_pc) {
    // Counts each calculator packet that carries data, headers and free memory included, because
    // the number goes into a bad-checksum plan, which counts the same way.
    if (p.has_data) ++calc_with_data;
    if (p.first > listing_from && p.first < listing_to && p.command == 0x06) {
      map.listing.push_back(p);
    }
    if (p.command != 0x15) continue;
    // The first 15 packet after the directory request holds the free memory and not a variable. It
    // is kept apart, so that the data faults hit real transfers where there are any.
    if (!free_memory_seen && p.first > listing_from) {
      free_memory_seen = true;
      free_memory.push_back(p);
      continue;
    }
    if (map.first_calc_data == 0) map.first_calc_data = calc_with_data;
    map.data_packets.push_back(p);
  }
  // In a send the data comes from the PC. Those packets are appended after the calculator's, so
  // the list has to be sorted by position before front() is the first on the wire.
  for (const WirePacket& p : from_pc) {
    if (p.command == 0x15) map.data_packets.push_back(p);
  }
  std::sort(map.data_packets.begin(), map.data_packets.end(),
            [](const WirePacket& a, const WirePacket& b) { return a.first < b.first; });
  // A plain listing moves no other data, so its free memory packet becomes the target;
  // first_calc_data stays 0 in that case.
  if (map.data_packets.empty()) map.data_packets = free_memory;
  return map;
}

struct FaultCase {
  std::string label;
  std::string plan;
};

// The fault plans of the matrix, aimed by the clean run's map.
std::vector<FaultCase> FaultCases(const CleanMap& map) {
  // These five need nothing from the map and apply to each command. The plans after them depend on
  // what the clean run exchanged.
  std::vector<FaultCase> cases = {
      {"switched off", "off"},
      {"busy running a program", "busy"},
      {"not at the home screen", "notready"},
      {"another machine ID", "machine-id:85"},
      {"stops in the ready check", "stop-after:2"},
  };
  // A position in the clean log serves directly as a stop-after count: both go by the bytes on the
  // wire in either direction, up to the fault the run repeats the clean one.
  auto at = [](std::size_t n) { return "stop-after:" + std::to_string(n); };
  if (!map.listing.empty()) {
    const WirePacket& mid = map.listing[map.listing.size() / 2];
    // Takes the middle header of the listing and stops 6 bytes into its data, so entries before it
    // have arrived and this one is incomplete.
    cases.push_back({"stops mid-directory", at(mid.data_first + 6)});
  }
  if (!map.data_packets.empty()) {
    const WirePacket& first = map.data_packets.front();
    // Of several packets with the greatest length the first is taken. If the first packet is also
    // the largest, both stop plans are equal and one is dropped below.
    const WirePacket& largest = *std::max_element(
        map.data_packets.begin(), map.data_packets.end(),
        [](const WirePacket& a, const WirePacket& b) { return a.length < b.length; });
    // Half the length puts the stop well inside the data: 505 bytes in for a packet of 1010.
    const std::string in_first = at(first.data_first + first.length / 2);
    const std::string in_largest = at(largest.data_first + largest.length / 2);
    cases.push_back({"stops in the first data packet", in_first});
    cases.push_back({"stops in the largest data packet", in_largest});
    // The next three plans stop at the same byte and differ in how the line is left, so a
    // difference between their rows comes from that alone.
    cases.push_back({"stops mid-byte (3 bits in)", in_largest + ".3"});
    cases.push_back({"stops holding line 0 low", in_largest + ":hold0"});
    cases.push_back({"stops holding line 1 low", in_largest + ":hold1"});
  }
  // Two bytes are missing at the end, when the work is nearly done. The guard keeps the unsigned
  // subtraction from wrapping and the count above 0.
  if (map.log_size > 2) cases.push_back({"stops in the last packet", at(map.log_size - 2)});
  // Falls back to packet 1 when the calculator sends no variable or screen data, because the
  // combined plan further down is added in either case and needs a number.
  const std::string first_data = std::to_string(map.first_calc_data == 0 ? 1 : map.first_calc_data);
  cases.push_back({"bad checksum on its first packet with data, once", "bad-checksum:1"});
  if (map.first_calc_data != 0) {
    cases.push_back({"bad checksum on its first data packet, once", "bad-checksum:" + first_data});
    cases.push_back(
        {"bad checksum on its first data packet, 3 times", "bad-checksum:" + first_data + ":3"});
  }
  cases.push_back({"bad checksum on every packet", "bad-checksum:always"});
  cases.push_back({"resends whole packets after ERR", "resend-whole-packet"});
  cases.push_back({"bad checksum once, then resends the whole packet",
                   "bad-checksum:" + first_data + ",resend-whole-packet"});
  cases.push_back({"out of memory", "out-of-memory"});
  cases.push_back({"ACKs with length 00 00", "ack-length-zero"});

  // Plans that came out the same run once, under the first label: with first_calc_data = 1,
  // "bad-checksum:1" would appear twice. The order of the others is kept, as it is the order of
  // the document's rows.
  std::vector<FaultCase> unique;
  std::set<std::string> seen;
  for (const FaultCase& c : cases) {
    if (seen.insert(c.plan).second) unique.push_back(c);
  }
  return unique;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A line of blanks gives npos here and is erased whole. The next search then returns npos too,
    // npos + 1 wraps to 0, and the empty line is left out.
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A line for the table: a progress line loses its bar and figures, which
// change with timing, and keeps whether it ended done.
std::string Readable(const std::string& line) {
  // Without a bar find gives npos and substr keeps the whole line. With one, "name  Progress :
  // ...] Done" becomes "name ... Done".
  const std::size_t bar = line.find("Progress :");
  std::string text = line.substr(0, bar);
  if (bar != std::string::npos) {
    text.erase(text.find_last_not_of(' ') + 1);
    if (line.find("] Done") != std::string::npos) text += " ... Done";
  }
  std::string ascii;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      ascii += c;
    } else {
      char hex[8];
      // Bytes from 0x80 up become their hex value in angle brackets, such as <FB>, which keeps the
      // document plain ASCII.
      std::snprintf(hex, sizeof hex, "<%02X>", static_cast<unsigned char>(c));
      ascii += hex;
    }
  }
  return ascii;
}

// The program's last word: the error it reported, else the last line.
std::string MessageOf(const std::string& console) {
  // Looks in three steps: the known link reports, then the last line with "Error", then the last
  // line of any kind. An empty console gives an empty message.
  const std::vector<std::string> lines = LinesOf(console);
  static const char* const kReports[] = {
      "Error in linking ( Data Timeout )",
      "Calculator not ready for silent linking",
      "Error in Linking ( Undefined Error ),",
  };
  // A report may follow other text on its line ("Opening Port .Calculator...").
  for (const char* report : kReports) {
    // The reports are the outer loop, so their order in kReports decides which one wins, not their
    // order on the screen.
    for (const std::string& line : lines) {
      const std::size_t at = line.find(report);
      // The text before the report is cut off, so that the prefix tests in MessageFitsExitCode
      // work on a line that began with something else.
      if (at != std::string::npos) return Readable(line.substr(at));
    }
  }
  // Goes from the end, so the error printed last wins over earlier ones.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::size_t at = it->find("Error");
    if (at != std::string::npos) return Readable(it->substr(at));
  }
  return lines.empty() ? std::string() : Readable(lines.back());
}

// The search is case-sensitive and finds the word anywhere in a line, so a successful run must not
// print "Error" even in passing.
bool HasErrorLine(const std::string& console) {
  for (const std::string& line : LinesOf(console)) {
    if (line.find("Error") != std::string::npos) return true;
  }
  return false;
}

// Whether the message is the clear one that goes with the exit code.
bool MessageFitsExitCode(int code, const std::string& console) {
  const std::string message = MessageOf(console);
  // True when the message begins with the text; rfind from position 0 cannot match further on.
  auto starts = [&](std::string_view with) { return message.rfind(with, 0) == 0; };
  switch (code) {
    case 0:
      // Success has no fixed closing words, so the absence of an error line is what is asked for.
      return !HasErrorLine(console);
    case 1:
    case 12:
      return starts("Error");
    case 10:
      return message.find("not found!") != std::string::npos;
    case 20:
      // b and a restore wait for the calculator's user before the link's
      // own time-outs apply.
      return starts("Error in linking ( Data Timeout )") ||
             starts("Error in Linking ( Undefined Error ),") ||
             starts("Error : nothing came from the calculator within") ||
             starts("Error : the calculator did not answer within");
    case 30:
      return message.find("refused by the calculator") != std::string::npos ||
             message.find("refused the backup") != std::string::npos;
    case 100:
      return starts("Calculator not ready for silent linking");
    case 255:
      return message == "No Cable Detected!" || message.find("does not exist") != std::string::npos;
    default:
      // A code without a case never fits. A new exit code therefore has to be added both here and
      // to kDocumented in Judge.
      return false;
  }
}

// Variables whose data the PC acknowledged whole, and variables it asked for.
struct ReceiveCount {
  std::size_t received = 0;
  std::size_t requested = 0;
};

ReceiveCount CountReceived(const vcalc::WireLog& log) {
  // Follows the PC's packets alone. For one variable it sends A2 to ask, 56 for the header, 09
  // when it is ready, and 56 for the data; only the 56 after a 09 counts as received.
  ReceiveCount count;
  bool after_cts = false;
  for (const WirePacket& p : PacketsOf(log, vcalc::Direction::kFromPc)) {
    // An incomplete packet is where the exchange was cut off. It must not count, as the calculator
    // never had the whole acknowledgement.
    if (!p.complete) break;
    if (p.command == 0xA2 && p.data.size() >= 3 && p.data[2] == 0x1E) {
      ++count.requested;
      // A new request clears the flag, so an acknowledgement belonging to the new variable's
      // header cannot count for the variable before.
      after_cts = false;
    } else if (p.command == 0x09) {
      after_cts = true;
    } else if (p.command == 0x56 && after_cts) {
      ++count.received;
      after_cts = false;
    }
  }
  return count;
}

std::string Plural(std::size_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// One cell, judged: its row of the table and the checks it failed.
struct Verdict {
  // files and terminal describe the run whether or not it passed, since they go into the document.
  // An empty problems means that the cell is in order.
  std::string files;
  std::string terminal;
  std::vector<std::string> problems;
};

// Collects all failures instead of stopping at the first, so a row shows everything that went
// wrong. clean supplies the time, the backup, the screen shot and the listing to compare with;
// passing it as run as well judges the clean run itself.
Verdict Judge(const Command& command, Cable cable, const Outcome& clean, const Outcome& run) {
  Verdict v;
  auto fail = [&](std::string problem) { v.problems.push_back(std::move(problem)); };
  const Kind kind = command.kind;
  const bool receive = kind == Kind::kReceive || kind == Kind::kSentVariables;

  // A hung run has no exit code or closing message of its own, so the checks that depend on those
  // are left out for it.
  if (run.hung) fail("did not end within " + std::to_string(kWatchdogNs / kSecondNs) + " s");
  static const std::set<int> kDocumented = {0, 1, 10, 12, 20, 30, 100, 255};
  if (!run.hung && !kDocumented.count(run.exit_code)) {
    fail("undocumented exit code " + std::to_string(run.exit_code));
  }
  // The limit is 60 s over the clean run, while the cells stop a run at 180 s over it. A run that
  // ends between the two is reported as slow, not as hung.
  if (!run.hung && run.duration_ns > clean.duration_ns + kGraceNs) {
    fail("took " + std::to_string(run.duration_ns / kSecondNs) + " s");
  }
  if (!run.hung && !MessageFitsExitCode(run.exit_code, run.console)) {
    fail("no clear message for exit " + std::to_string(run.exit_code));
  }

  // The terminal, and the port given back.
  const bool keeps_attr = run.exit_code == 20 || run.exit_code == 100;
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02X", run.attr);
  // "as found" needs both the start attribute and the full window; otherwise the column tells
  // which of the two differs.
  if (run.attr == kStartAttr && run.full_window) {
    v.terminal = "as found";
  } else {
    v.terminal = std::string("attribute ") + attr +
                 (run.full_window       ? ""
                  : run.progress_window ? ", progress window"
                                        : ", other window");
  }
  // Runs ending with 20 or 100 are allowed to leave their own colour; with other codes the start
  // attribute must be back.
  if (!run.hung && !keeps_attr && run.attr != kStartAttr) fail("text attribute not restored");
  // Applies to hung runs too: wherever a run was stopped, its window must be one of the two known
  // ones.
  if (!run.full_window && !run.progress_window) fail("window left odd");
  if (!run.hung && !run.port_released) {
    fail(cable == Cable::kLpt1 ? "parallel lines left held" : "COM1 left open");
  }

  // Files: only the command's own file may change, and nothing else appears.
  static const std::set<std::string> kNames = {"kavik-ti.ini", "out.86g", "send.86g", "shot.bmp",
                                               "backup.86b"};
  // Temporary files count as stray as well, so a failed run has to remove what it began under
  // another name.
  for (const auto& [name, bytes] : run.files) {
    if (!kNames.count(name)) fail("left a stray file " + name);
  }
  // Gives a pointer into run.files, or null when the file is absent, so each user has to test it
  // before reading the bytes.
  auto file = [&](const std::string& name) -> const std::string* {
    const auto it = run.files.find(name);
    return it == run.files.end() ? nullptr : &it->second;
  };
  if (!file("kavik-ti.ini") || *file("kavik-ti.ini") != IniWithPort(CableName(cable))) {
    fail("kavik-ti.ini changed");
  }
  if (!file("send.86g") || *file("send.86g") != SendFile()) fail("send.86g changed");
  // Each of the next checks is lifted for the commands whose own file it is; they are judged
  // further down by content.
  if (!receive && (!file("out.86g") || *file("out.86g") != OldOut())) fail("out.86g changed");
  if (kind != Kind::kScreen && (!file("shot.bmp") || *file("shot.bmp") != kOldShot)) {
    fail("shot.bmp changed");
  }
  if (kind != Kind::kBackup && (!file("backup.86b") || *file("backup.86b") != BackupFile())) {
    fail("backup.86b changed");
  }
  const std::vector<vcalc::Variable> demo = DemoVariables();
  // A send and a restore are meant to change the memory, so those two have checks of their own.
  if (kind != Kind::kSend && kind != Kind::kRestore && run.calc_vars != demo) {
    fail("the calculator's memory changed");
  }

  if (receive) {
    const bool standard = std::string_view(command.word) == "rc";
    // What the run was to write: the calculator's whole memory, or what its
    // user sends.
    const std::vector<vcalc::Variable> wanted =
        kind == Kind::kSentVariables ? SentFromTheCalculator() : demo;
    const std::string* out = file("out.86g");
    ReceiveCount count = CountReceived(run.log);
    // Variables sent by the calculator's user are not asked for by the PC, so the log shows no
    // requests for them and the number to be sent takes its place.
    if (kind == Kind::kSentVariables) count.requested = wanted.size();
    std::size_t holds = 0;  // whole variables out.86g holds, in order
    bool prefix = false;
    for (std::size_t m = 0; out && run.out_opens && m <= wanted.size(); ++m) {
      // Builds the file for the first m variables, from 0 up, and compares it byte for byte. A
      // match proves that the file holds whole variables in the right order and nothing else; m =
      // 0 matches a valid file without entries.
      if (*out == SavedFile(FirstOf(wanted, m), standard)) {
        holds = m;
        prefix = true;
        break;
      }
    }
    if (!out) {
      v.files = "out.86g: absent";
    } else if (*out == OldOut()) {
      v.files = "out.86g: the earlier file, untouched";
    } else if (!run.out_opens) {
      v.files = "out.86g: refused by the reader";
    } else if (prefix) {
      v.files = "out.86g: " + std::to_string(holds) + " of " + std::to_string(wanted.size()) +
                " variables, whole";
    } else {
      v.files = "out.86g: opens, " + Plural(static_cast<std::size_t>(run.out_entries), "entry") +
                " not as sent";
    }
    if (run.exit_code == 0) {
      if (!prefix || holds != wanted.size()) fail("success reported, out.86g incomplete");
    } else if (count.received == 0) {
      // As long as no variable had arrived whole, there was nothing to put in the place of the
      // earlier file.
      if (!out || *out != OldOut()) fail("earlier out.86g destroyed, nothing had arrived");
    } else if (!out || !run.out_opens) {
      fail("out.86g lost " + Plural(count.received, "variable") + " that had arrived");
    } else if (!prefix || holds < count.received || holds > count.requested) {
      // The lower bound keeps what arrived. The upper one is the number requested, not received,
      // since a variable can be complete in the file while the PC's acknowledgement of it is cut
      // off in the log.
      fail("out.86g does not hold the " + Plural(count.received, "variable") + " that arrived");
    }
    // Does not depend on the exit code, so a run that reports an error may not leave a believable
    // file with wrong contents either.
    if (out && run.out_opens && *out != OldOut() && !prefix) {
      fail("out.86g opens but its entries are not what was sent");
    }
  } else if (kind == Kind::kBackup) {
    const std::string* backup = file("backup.86b");
    // at() needs the file to exist in the clean outcome, so clean must come from a successful run
    // of the same command.
    const std::string& clean_backup = clean.files.at("backup.86b");
    if (!backup) {
      v.files = "backup.86b: absent";
    } else if (*backup == BackupFile()) {
      v.files = "backup.86b: the earlier file, untouched";
    } else if (*backup == clean_backup) {
      v.files = "backup.86b: the whole backup";
    } else {
      v.files = "backup.86b: something else";
    }
    if (run.exit_code == 0 && (!backup || *backup != clean_backup)) {
      fail("success reported, backup.86b is not the backup");
    }
    // Holds for any ending, hung runs included: the file is replaced as a whole or not at all.
    if (!backup || (*backup != BackupFile() && *backup != clean_backup)) {
      fail("backup.86b is neither the earlier file nor the whole backup");
    }
  } else if (kind == Kind::kRestore) {
    const std::vector<vcalc::Variable> restored = BackedUpMemory().variables();
    if (run.calc_vars == demo) {
      v.files = "calculator: its memory unchanged";
    } else if (run.calc_vars == restored) {
      v.files = "calculator: the backup restored";
    } else {
      v.files = "calculator: something else";
      // The same rule for the calculator: after a failed restore it may hold the old memory or the
      // whole new one, but no mixture.
      fail("the calculator holds neither its memory nor the backup");
    }
    if (run.exit_code == 0 && run.calc_vars != restored) fail("success reported, not restored");
  } else if (kind == Kind::kSend) {
    const std::vector<vcalc::Variable> sent = SentVariables();
    std::size_t arrived = 0;
    std::vector<vcalc::Variable> rest;
    for (const vcalc::Variable& held : run.calc_vars) {
      bool is_sent = false;
      for (const vcalc::Variable& s : sent) {
        // Splits the memory by name: a sent name must carry exactly the sent data, and other names
        // go to rest, in their order, for the comparison with the demo memory.
        if (held.name != s.name) continue;
        is_sent = true;
        if (held == s) {
          ++arrived;
        } else {
          fail("the calculator holds a damaged " + held.name);
        }
      }
      if (!is_sent) rest.push_back(held);
    }
    if (rest != demo) fail("the calculator's own variables changed");
    v.files = "calculator: " + std::to_string(arrived) + " of " + std::to_string(sent.size()) +
              " sent variables";
    if (run.exit_code == 0 && arrived != sent.size()) fail("success reported, variables missing");
    // Code 30 says that the calculator refused something, which cannot be true when the whole list
    // is there.
    if (run.exit_code == 30 && arrived == sent.size()) fail("refusal reported, all arrived");
  } else if (kind == Kind::kScreen) {
    const std::string* shot = file("shot.bmp");
    const std::string& clean_shot = clean.files.at("shot.bmp");
    if (!shot) {
      v.files = "shot.bmp: absent";
    } else if (*shot == kOldShot) {
      v.files = "shot.bmp: the earlier file, untouched";
    } else if (*shot == clean_shot) {
      v.files = "shot.bmp: the screen";
    } else {
      v.files = "shot.bmp: something else";
    }
    if (run.exit_code == 0 && (!shot || *shot != clean_shot)) {
      fail("success reported, shot.bmp is not the screen");
    }
    // A failed run may still leave the complete picture, for instance when the fault came after
    // the last data, but no partly written one.
    if (run.exit_code != 0 && (!shot || (*shot != kOldShot && *shot != clean_shot))) {
      fail("failed run damaged shot.bmp");
    }
  } else {
    v.files = "none written";
    // A listing writes no file, so its console text is the result. It is compared on success only,
    // as a failed run ends with an error text instead.
    if (run.exit_code == 0 && run.console != clean.console) {
      fail("success reported, the listing differs from a clean run");
    }
  }
  return v;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// command points into kCommands, which lives as long as the program, so the parameters can be
// copied freely.
struct MatrixParam {
  const Command* command;
  Cable cable;
};

// gtest finds this function by its name and uses it to show a parameter as its key, such as "rc on
// COM1", in place of raw bytes.
void PrintTo(const MatrixParam& param, std::ostream* os) {
  *os << KeyOf(param.command->word, param.cable);
}

class FaultMatrix : public ::testing::TestWithParam<MatrixParam> {};

TEST_P(FaultMatrix, EveryFaultEndsCleanlyAndLosesNothing) {
  const Command& command = *GetParam().command;
  const Cable cable = GetParam().cable;
  const std::string key = KeyOf(command.word, cable);

  // The clean run: the reference for time, results and where to aim.
  const Outcome clean = RunCell(command, cable, "", kWatchdogNs);
  // An assertion and not an expectation: with a failed clean run the comparisons below would have
  // nothing to stand on.
  ASSERT_EQ(clean.exit_code, 0) << key << "\n" << clean.console;
  {
    // The clean run is judged against itself first, so a problem that exists without any fault is
    // not blamed on the faults.
    const Verdict v = Judge(command, cable, clean, clean);
    ASSERT_TRUE(v.problems.empty()) << key << " clean: " << Joined(v.problems, "; ");
  }
  // An empty log would give the plans no packets to aim at.
  ASSERT_FALSE(clean.log.bytes().empty()) << key;

  std::string section = "## " + std::string(command.word) + " on " + CableName(cable) +
                        "\n\n"
                        "| Fault | Plan | Command | Cable | Exit | Message | Files afterwards | "
                        "Terminal | Checks |\n"
                        "|---|---|---|---|---|---|---|---|---|\n";
  for (const FaultCase& fault : FaultCases(MapOf(clean.log))) {
    // The limit grows with the clean run's time, so a long transfer over a slow cable is not taken
    // for a hang.
    const Outcome run = RunCell(command, cable, fault.plan, clean.duration_ns + kWatchdogNs);
    const Verdict v = Judge(command, cable, clean, run);
    EXPECT_TRUE(v.problems.empty())
        << key << ", " << fault.label << " (" << fault.plan << "): " << Joined(v.problems, "; ")
        << "\nexit " << run.exit_code << ", console:\n"
        << run.console;
    // Readable has removed the figures that vary with timing from the message, so the row can be
    // compared as exact text.
    section += "| " + MarkdownCell(fault.label) + " | `" + fault.plan + "` | " + command.tail +
               " | " + CableName(cable) + " | " +
               (run.hung ? std::string("-") : std::to_string(run.exit_code)) + " | " +
               MarkdownCell(MessageOf(run.console)) + " | " + MarkdownCell(v.files) + " | " +
               MarkdownCell(v.terminal) + " | " +
               MarkdownCell(v.problems.empty() ? "ok" : Joined(v.problems, "; ")) + " |\n";
  }

  // When the variable names a file, the cell writes its section there and makes no comparison;
  // otherwise the section in docs/faults.md must match.
  const char* write_to = std::getenv("KAVIK_FAULTS_DOC");
  if (write_to != nullptr && *write_to != '\0') {
    ASSERT_TRUE(UpdateFaultDoc(write_to, key, section, AllKeys())) << write_to;
    return;
  }
  const std::map<std::string, std::string> documented =
      FaultDocSections(ReadWholeFile(KAVIK_SOURCE_DIR "/docs/faults.md"));
  const auto it = documented.find(key);
  // Must stop the test here, because the next check dereferences the iterator.
  ASSERT_NE(it, documented.end()) << "docs/faults.md has no section for " << key
                                  << "; run tools/faults_doc.sh";
  EXPECT_EQ(it->second, section) << "docs/faults.md is out of date for " << key
                                 << "; run tools/faults_doc.sh";
}

// kavik-ti32 has no serial driver: its cells are those of the parallel
// cable, which must match the same rows of the document.
std::vector<MatrixParam> AllParams() {
  std::vector<MatrixParam> params;
  for (Cable cable : kCables) {
    if (testing_support::kBuild32 && cable == Cable::kCom1) continue;
    // command refers to the element of kCommands itself, not to a copy, so its address stays valid
    // after the loop.
    for (const Command& command : kCommands) params.push_back({&command, cable});
  }
  return params;
}

std::string CellName(const ::testing::TestParamInfo<MatrixParam>& param_info) {
  // Uses test_name and not word, since a test's name may not hold blanks: "b of sent variables"
  // becomes b_sent_variables_LPT1.
  return std::string(param_info.param.command->test_name) + "_" + CableName(param_info.param.cable);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(AllParams()), CellName);

// The judge itself: each broken promise, planted in a clean receive, is named.
TEST(FaultMatrixJudge, NamesEveryBrokenPromise) {
  // Entry 1 is "r out.86g", a plain receive of the whole memory in the non-standard form that the
  // planted files below are built in.
  const Command& receive = kCommands[1];
  const Outcome clean = RunCell(receive, Cable::kLpt1, "", kWatchdogNs);
  ASSERT_EQ(clean.exit_code, 0);
  // plant changes a copy of the clean outcome, and named is a part of the problem text that must
  // then appear. The lambdas become plain function pointers, so they cannot capture anything.
  static const struct {
    const char* planted;
    void (*plant)(Outcome*);
    const char* named;
  } kCases[] = {
      {"a hang", [](Outcome* o) { o->hung = true; }, "did not end within"},
      {"exit 42", [](Outcome* o) { o->exit_code = 42; }, "undocumented exit code 42"},
      {"exit 20 without a message", [](Outcome* o) { o->exit_code = 20; },
       "no clear message for exit 20"},
      {"exit 12 in the banner's colour",
       [](Outcome* o) {
         o->exit_code = 12;
         // The fitting message is added so that this case concerns the attribute and not a missing
         // explanation for exit 12.
         o->console += "Error : cannot write to file out.86g\n";
         o->attr = 0x07;
       },
       "text attribute not restored"},
      {"a slow run", [](Outcome* o) { o->duration_ns += 2 * kGraceNs; }, "took"},
      {"a held line", [](Outcome* o) { o->port_released = false; }, "parallel lines left held"},
      {"a stray file", [](Outcome* o) { o->files["out.tmp"] = ""; }, "left a stray file out.tmp"},
      {"success with a variable short",
       [](Outcome* o) { o->files["out.86g"] = SavedFile(FirstOf(DemoVariables(), 10), false); },
       "success reported, out.86g incomplete"},
      {"a failure that empties the earlier file before anything arrived",
       [](Outcome* o) {
         o->exit_code = 20;
         o->console += "  Error in linking ( Data Timeout )\n";
         o->attr = 0x07;
         // With the log cleared CountReceived gives 0, which selects the rule for a run where
         // nothing had arrived.
         o->log.Clear();
         o->files["out.86g"] = SavedFile({}, false);
       },
       "earlier out.86g destroyed, nothing had arrived"},
      {"a failure that drops what arrived",
       [](Outcome* o) {
         o->exit_code = 20;
         o->console += "  Error in linking ( Data Timeout )\n";
         // The log still shows the 11 variables of the clean run as received, while the file holds
         // 3.
         o->files["out.86g"] = SavedFile(FirstOf(DemoVariables(), 3), false);
       },
       "out.86g does not hold the 11 variables that arrived"},
      {"a file that opens with entries not sent",
       [](Outcome* o) {
         std::vector<vcalc::Variable> vars = DemoVariables();
         // One bit of the first variable changes and SavedFile builds a well-formed file around
         // it, so the file still counts as opening but matches no prefix.
         vars[0].data[3] ^= 1;
         o->files["out.86g"] = SavedFile(vars, false);
       },
       "out.86g opens but its entries are not what was sent"},
      {"a change to the calculator", [](Outcome* o) { o->calc_vars.pop_back(); },
       "the calculator's memory changed"},
  };
  for (const auto& c : kCases) {
    Outcome planted = clean;
    c.plant(&planted);
    const Verdict v = Judge(receive, Cable::kLpt1, clean, planted);
    // Looks for the named problem among all those found, since one planted change may break
    // several rules at once.
    EXPECT_NE(Joined(v.problems, "; ").find(c.named), std::string::npos)
        << c.planted << ": " << Joined(v.problems, "; ");
  }
  // The unaltered outcome must pass, or the problems found above need not come from what was
  // planted.
  EXPECT_TRUE(Judge(receive, Cable::kLpt1, clean, clean).problems.empty());
}

// The same for a backup and a restore: nothing half written, nothing half
// restored, no success without the whole.
TEST(FaultMatrixJudge, NamesAHalfBackupAndAHalfRestore) {
  const Command& backup = kCommands[5];
  const Command& restore = kCommands[7];
  // The entries are taken by index, so their kinds are checked before anything is built on them.
  ASSERT_EQ(backup.kind, Kind::kBackup);
  ASSERT_EQ(restore.kind, Kind::kRestore);
  const Outcome clean_backup = RunCell(backup, Cable::kLpt1, "", kWatchdogNs);
  const Outcome clean_restore = RunCell(restore, Cable::kLpt1, "", kWatchdogNs);
  ASSERT_EQ(clean_backup.exit_code, 0) << clean_backup.console;
  ASSERT_EQ(clean_restore.exit_code, 0) << clean_restore.console;
  EXPECT_TRUE(Judge(backup, Cable::kLpt1, clean_backup, clean_backup).problems.empty());
  EXPECT_TRUE(Judge(restore, Cable::kLpt1, clean_restore, clean_restore).problems.empty());
  static const struct {
    bool restore;
    const char* planted;
    void (*plant)(Outcome*);
    const char* named;
  } kCases[] = {
      {false, "a backup cut short",
       [](Outcome* o) {
         o->exit_code = 20;
         o->console += "  Error in linking ( Data Timeout )\n";
         // Cuts the file to 100 bytes with a fitting time-out message, so the damaged backup is
         // the fault to be named.
         o->files["backup.86b"].resize(100);
       },
       "backup.86b is neither the earlier file nor the whole backup"},
      {false, "success with the earlier file",
       [](Outcome* o) { o->files["backup.86b"] = BackupFile(); },
       "success reported, backup.86b is not the backup"},
      {false, "a temporary file left", [](Outcome* o) { o->files["backup.86b.tmp"] = ""; },
       "left a stray file backup.86b.tmp"},
      {true, "half a restore", [](Outcome* o) { o->calc_vars.pop_back(); },
       "the calculator holds neither its memory nor the backup"},
      {true, "success without a restore", [](Outcome* o) { o->calc_vars = DemoVariables(); },
       "success reported, not restored"},
  };
  for (const auto& c : kCases) {
    // Each case starts from the clean outcome of its own command, because Judge reads the expected
    // backup from it.
    const Outcome& clean = c.restore ? clean_restore : clean_backup;
    Outcome planted = clean;
    c.plant(&planted);
    const Verdict v = Judge(c.restore ? restore : backup, Cable::kLpt1, clean, planted);
    EXPECT_NE(Joined(v.problems, "; ").find(c.named), std::string::npos)
        << c.planted << ": " << Joined(v.problems, "; ");
  }
}

TEST(FaultMatrixDoc, HoldsThePreambleAndOneSectionPerCommandAndCable) {
  // While the cells are writing the document it may be incomplete, so checking it then would fail
  // for no reason.
  if (const char* write_to = std::getenv("KAVIK_FAULTS_DOC"); write_to && *write_to) {
    GTEST_SKIP() << "the cells write the document";
  }
  const std::string doc = ReadWholeFile(KAVIK_SOURCE_DIR "/docs/faults.md");
  const std::vector<std::string> keys = AllKeys();
  const std::map<std::string, std::string> sections = FaultDocSections(doc);
  std::vector<std::string> found;
  for (const auto& [key, text] : sections) found.push_back(key);
  // A map gives its keys in sorted order, so they are compared with a sorted copy; keys itself
  // keeps the document's order for the last check.
  std::vector<std::string> sorted_keys = keys;
  std::sort(sorted_keys.begin(), sorted_keys.end());
  // Finds sections that are absent as well as ones left over from a command that no longer exists.
  EXPECT_EQ(found, sorted_keys) << "run tools/faults_doc.sh";
  // Puts the document together again from its own sections and compares it whole, so text outside
  // the sections and their order are covered too.
  EXPECT_EQ(doc, FaultDoc(sections, keys)) << "preamble or order differs; run tools/faults_doc.sh";
}

}  // namespace
}  // namespace scenario
