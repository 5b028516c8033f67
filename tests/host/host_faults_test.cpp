// Faults of the user and the host, on the built programs: a run stopped by a
// signal, two runs on one cable, a disk that fills up, and kavik-ti32 on a
// serial port. Each test is one section of docs/faults.md (see
// tools/faults_doc.sh), and fails when a row breaks a promise or the document
// no longer matches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/at_once.h"
#include "host/binary_run.h"
#include "host/pty_port_end.h"
#include "host/terminal_restore.h"
#include "host/vt_screen.h"
#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/serial_line.h"
#include "scenario/fault_doc.h"
#include "support/temp_dir.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace testing_support {
namespace {

// The build passes in the paths of the built programs as macros, so these tests run the real
// binaries and not code linked into the test.
const std::string kProgram = KAVIK_TI_BINARY;
const std::string kProgram32 = KAVIK_TI32_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";
// PrepareDir writes the virtual calculator's memory under this name into the directory the program
// runs in. Later checks read the same file back to see whether a run changed it.
const char kMemoryFile[] = "kavik-vcalc.86g";

// Builds a string variable as the calculator stores it: a two-byte length, low byte first, then
// the letters a to z over and over. For 600 the length bytes are 0x58 0x02 and the data is 602
// bytes in all, the size d lists for FIRST.
vcalc::Variable Text(const std::string& name, std::size_t length) {
  vcalc::Variable v{name, vcalc::kTypeString, {}};
  v.data.push_back(static_cast<std::uint8_t>(length & 0xFF));
  v.data.push_back(static_cast<std::uint8_t>(length >> 8));
  for (std::size_t i = 0; i < length; ++i)
    v.data.push_back(static_cast<std::uint8_t>('a' + i % 26));
  return v;
}

// A small calculator, so that a run at the real pace takes seconds: FIRST's
// entry is 613 bytes in a saved file, SECOND's 1514.
vcalc::Memory SmallCalculator() {
  vcalc::Memory memory;
  memory.Store(Text("FIRST", 600));
  memory.Store(Text("SECOND", 1500));
  memory.Store({"THIRD", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x30, 0, 0, 0, 0, 0, 0}});
  return memory;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The earlier out.86g of the cases that replace a file.
std::string EarlierFile() {
  // OLD is a name SmallCalculator does not hold, so a file that still has it cannot be mistaken
  // for one a run has written.
  vcalc::Memory memory;
  memory.Store({"OLD", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x42, 0, 0, 0, 0, 0, 0}});
  return AsString(vcalc::EncodeGroupFile(memory));
}

// A directory with the configuration and the small calculator's memory file.
void PrepareDir(const TempDir& dir, bool earlier) {
  dir.Write("kavik-ti.ini", kIni);
  dir.Write(kMemoryFile, AsString(vcalc::EncodeGroupFile(SmallCalculator())));
  if (earlier) dir.Write("out.86g", EarlierFile());
}

// What d of a saved file lists: the names, or "refused" when it cannot be read.
struct Listing {
  // Tells a refused file apart from a readable one with no entries; names is empty in both cases.
  bool read = false;
  std::vector<std::string> names;
};

// Reads a saved file through the program itself, as a user would, and picks the names out of the
// printed table. A file counts as read only if d exits with 0 and also prints its count line.
Listing ListFile(const TempDir& dir, const std::string& file) {
  Listing listing;
  const BinaryResult run = RunBinary(kProgram, {"d", file}, dir.path(), QuietPorts());
  if (run.exit_code != 0 || run.out.find("Entries in directory = ") == std::string::npos) {
    return listing;
  }
  listing.read = true;
  // Goes from newline to newline: at moves to the start of the next line, and the next find stops
  // at that line's end. Text before the first newline is skipped. On a last line without a
  // newline, end is npos and substr takes what is left.
  std::size_t at = 0;
  while ((at = run.out.find('\n', at)) != std::string::npos) {
    const std::size_t end = run.out.find('\n', ++at);
    const std::string line = run.out.substr(at, end - at);
    // "    0 |           FIRST |       602b |          Strng |"
    const std::size_t bar = line.find(" | ");
    // An entry row has only blanks and digits before its first bar. In the sample row bar is 5 and
    // the first other character is the bar sign at 6, so the row passes; headings have letters
    // there and are skipped.
    if (bar == std::string::npos || line.find_first_not_of(" 0123456789") != bar + 1) continue;
    const std::size_t name_end = line.find(" |", bar + 3);
    std::string name = line.substr(bar + 3, name_end - bar - 3);
    // Names are padded on the left to the column's width, so the leading blanks go before the name
    // is compared.
    name.erase(0, name.find_first_not_of(' '));
    listing.names.push_back(name);
  }
  return listing;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// "out.86g: FIRST (1 of 3 variables, whole)" and the like.
std::string DescribeFile(const TempDir& dir, const std::string& file) {
  // The order matters: the earlier file is a valid file too and would otherwise be listed as OLD,
  // so the byte comparison comes before the listing.
  if (!dir.Exists(file)) return file + ": absent";
  if (dir.Read(file) == EarlierFile()) return file + ": the earlier file, untouched";
  const Listing listing = ListFile(dir, file);
  if (!listing.read) return file + ": refused by d";
  if (listing.names.empty()) return file + ": no entries";
  return file + ": " + Joined(listing.names, ", ");
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "?";
  }
}

// The exit status as a shell reports it.
int ShellStatus(const BinaryResult& result) {
  // A run killed by SIGINT (2) gives 130, by SIGTERM (15) 143 and by SIGHUP (1) 129.
  return result.signal != 0 ? 128 + result.signal : result.exit_code;
}

// The document's section for key: checked against docs/faults.md, or written
// into the file KAVIK_FAULTS_DOC names.
void CheckSection(const std::string& key, const std::string& section) {
  // With the variable set and not empty, the section is written and nothing is compared, so such a
  // run cannot find an outdated document. Unset or empty means compare.
  const char* write_to = std::getenv("KAVIK_FAULTS_DOC");
  if (write_to != nullptr && *write_to != '\0') {
    ASSERT_TRUE(scenario::UpdateFaultDocSection(write_to, key, section)) << write_to;
    return;
  }
  const std::map<std::string, std::string> documented =
      scenario::FaultDocSections(scenario::ReadWholeFile(KAVIK_SOURCE_DIR "/docs/faults.md"));
  const auto it = documented.find(key);
  // Must be an ASSERT: it leaves this function before the iterator is used below. It does not end
  // the calling test.
  ASSERT_NE(it, documented.end()) << "docs/faults.md has no section for " << key
                                  << "; run tools/faults_doc.sh";
  EXPECT_EQ(it->second, section) << "docs/faults.md is out of date for " << key
                                 << "; run tools/faults_doc.sh";
}

// Each cell goes through MarkdownCell, so callers pass plain text such as program messages without
// preparing it for a table.
std::string Row(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& cell : cells) row += " " + scenario::MarkdownCell(cell) + " |";
  return row + "\n";
}

std::string TableHead(const std::vector<std::string>& columns) {
  std::string rule = "|";
  for (std::size_t i = 0; i < columns.size(); ++i) rule += "---|";
  return Row(columns) + rule + "\n";
}

// The number before the percent sign of a progress line, -1 when none.
int Percent(const std::string& row) {
  // A row without "Progress" makes the inner find return npos, and the search for the percent sign
  // then fails as well. An empty row therefore gives -1 and needs no check beforehand.
  const std::size_t sign = row.find('%', row.find("Progress"));
  if (sign == std::string::npos) return -1;
  std::size_t start = sign;
  while (start > 0 && row[start - 1] >= '0' && row[start - 1] <= '9') --start;
  // The digits are collected backwards from the sign: for "45%" start ends on the 4 and atoi gets
  // "45". A sign with no digit before it also gives -1.
  return start == sign ? -1 : std::atoi(row.substr(start, sign - start).c_str());
}

// The progress line of a variable being received or sent, or "".
std::string ProgressRow(const VtScreen& vt, const std::string& name) {
  // The first row and the last two are left out of the search. The topmost matching row is
  // returned.
  for (int row = 1; row < vt.rows() - 2; ++row) {
    const std::string text = vt.Row(row);
    // "ing variable :" fits the line of a receive as well as that of a send. The blank before the
    // name and the comma after it make sure the whole name matches and not a part of a longer one.
    if (text.find("ing variable :") != std::string::npos &&
        text.find(" " + name + ",") != std::string::npos) {
      return text;
    }
  }
  return {};
}

// The moment decides what must survive a stopped receive: nothing new for kDuringFirst, FIRST
// alone for the other two.
enum class When { kDuringFirst, kAfterFirst, kInSecond };

// These words go into the table rows, so a change here also changes the section that CheckSection
// compares with the document.
const char* WhenText(When when) {
  switch (when) {
    case When::kDuringFirst:
      return "in the middle of the first variable";
    case When::kAfterFirst:
      return "after the first variable";
    case When::kInSecond:
      return "in the middle of the second variable";
  }
  return "";
}

// Judges the moment from the drawn screen, not from the raw output, because the progress line is
// redrawn as the transfer goes on.
bool MomentCame(const VtScreen& vt, When when) {
  const std::string first = ProgressRow(vt, "FIRST");
  const std::string second = ProgressRow(vt, "SECOND");
  // Early in the variable, so that the signal lands well before its end.
  auto midway = [](const std::string& row) {
    const int percent = Percent(row);
    // From 20 to 59 percent counts as midway: 19 is too early, 60 too late. An empty row has
    // percent -1 and fails. The window has to be wide enough for a redraw to fall into it.
    return !row.empty() && row.find("Done") == std::string::npos && percent >= 20 && percent < 60;
  };
  switch (when) {
    case When::kDuringFirst:
      return midway(first);
    case When::kAfterFirst:
      // SECOND may already have begun when this is noticed. That does no harm, since SECOND cannot
      // be whole yet at the real pace and the file must hold FIRST alone either way.
      return first.find("Done") != std::string::npos;
    case When::kInSecond:
      return midway(second);
  }
  return false;
}

// Each case starts a receive, waits for its moment on the screen, stops the program and then
// checks file, screen, terminal and memory file. Findings gather in problems, so one failing case
// reports everything that went wrong, and its row is still built.
TEST(HostFaults, StopSignalEndsAReceiveWithTheWholeVariablesKept) {
  static const struct {
    int signal_number;
    When when;
    bool earlier;
    bool twice = false;  // Ctrl-C once more at once: ignored while the run finishes
  } kCases[] = {
      {SIGINT, When::kAfterFirst, false},    {SIGINT, When::kAfterFirst, true},
      {SIGINT, When::kInSecond, false},      {SIGINT, When::kInSecond, true},
      {SIGINT, When::kDuringFirst, false},   {SIGINT, When::kDuringFirst, true},
      {SIGTERM, When::kAfterFirst, false},   {SIGTERM, When::kAfterFirst, true},
      {SIGTERM, When::kInSecond, false},     {SIGTERM, When::kInSecond, true},
      {SIGHUP, When::kAfterFirst, false},    {SIGHUP, When::kAfterFirst, true},
      {SIGHUP, When::kInSecond, false},      {SIGHUP, When::kInSecond, true},
      {SIGINT, When::kInSecond, true, true},
  };
  std::string section =
      "## Interrupted runs\n\n"
      "`kavik-ti r out.86g` under a pseudo-terminal, receiving FIRST (600 bytes),\n"
      "SECOND (1500) and THIRD from the virtual TI-86 at its real pace, is sent\n"
      "a signal at the moment named; Ctrl-C is typed on the terminal, the others\n"
      "come from kill. The file is then read back with `kavik-ti d`. Checks: the\n"
      "process died of the signal, the file holds exactly the variables that had\n"
      "arrived whole (or the earlier file is unchanged), no temporary file\n"
      "(`out.86g.tmp`) is left, the terminal's modes are as they were, and the\n"
      "virtual TI-86's memory file is unchanged (after a send: saved whole, with\n"
      "what arrived).\n\n" +
      TableHead(
          {"Signal", "When", "File", "Exit", "Message", "Files afterwards", "Terminal", "Checks"});
  // Each case on its own directory and terminal; the rows in the table's order.
  std::vector<std::string> rows(std::size(kCases));
  // A case writes only to its own rows[i], which exists beforehand. The cases can thus finish in
  // any order without a lock, and the table keeps the order of kCases.
  RunAtOnce(std::size(kCases), [&](std::size_t i) {
    const auto& c = kCases[i];
    const std::string label = std::string(SignalName(c.signal_number)) +
                              (c.twice ? " twice " : " ") + WhenText(c.when) +
                              (c.earlier ? ", over an earlier file" : ", new file");
    TempDir dir;
    PrepareDir(dir, c.earlier);
    const std::string memory_before = dir.Read(kMemoryFile);
    // Must have the size given to RunInPty below. With another size, lines would wrap elsewhere
    // and ProgressRow would miss them.
    VtScreen vt(25, 80);
    bool sent = false;
    // Called with the output so far while the program runs; what it returns is typed on the
    // terminal, and an empty string types nothing. The screen is fed even after the signal,
    // because the closing message arrives only then.
    auto watch = [&](const std::string& so_far, pid_t pid) {
      vt.FeedNew(so_far);
      if (sent || !MomentCame(vt, c.when)) return std::string();
      // Set before acting, so that later calls do not signal again. If it is still false after the
      // run, the case has tested nothing and is reported as a problem.
      sent = true;
      // Character 3 is Ctrl-C. SIGINT comes through the terminal, as from a user, while the other
      // signals are sent straight to the process.
      if (c.signal_number == SIGINT) return std::string(c.twice ? "\x03\x03" : "\x03");
      ::kill(pid, c.signal_number);
      return std::string();
    };
    // The real pace is needed here: a faster transfer could pass through the 20 to 59 percent
    // window before the watcher sees it.
    const PtyRun run = RunInPty(kProgram, {"r", "out.86g"}, dir.path(),
                                QuietPorts({{"KAVIK_VIRTUALPACE", "real"}}), 25, 80, watch);

    std::vector<std::string> problems;
    if (!sent) problems.push_back("the moment never came");
    if (run.result.signal != c.signal_number) problems.push_back("did not die of the signal");
    std::vector<std::string> expected;
    // A variable counts only once it has arrived whole, so a stop in the middle of SECOND still
    // leaves FIRST alone.
    if (c.when != When::kDuringFirst) expected.push_back("FIRST");
    // When nothing arrived whole, an earlier file must stay byte for byte. Without an earlier file
    // the checks below ask for a readable out.86g with no entries, not for a missing one.
    const bool keeps_earlier = c.earlier && expected.empty();
    const Listing listing = ListFile(dir, "out.86g");
    if (keeps_earlier) {
      if (dir.Read("out.86g") != EarlierFile()) problems.push_back("the earlier file changed");
    } else if (!listing.read) {
      problems.push_back("out.86g cannot be read");
    } else if (listing.names != expected) {
      problems.push_back("out.86g holds " + Joined(listing.names, ", "));
    }
    if (!dir.Beside("out.86g").empty()) {
      problems.push_back(Joined(dir.Beside("out.86g"), ", ") + " left behind");
    }
    if (!run.modes_restored) problems.push_back("terminal modes not restored");
    if (const std::string left = ViewModesLeft(vt); !left.empty()) {
      problems.push_back("terminal left with " + left);
    }
    if (dir.Read(kMemoryFile) != memory_before) problems.push_back("the memory file changed");
    // The whole final screen is searched, since the row of the message depends on how far the
    // transfer had come.
    bool interrupted = false;
    for (int row = 0; row < vt.rows(); ++row) {
      interrupted = interrupted || vt.Row(row).find("Linking interrupted") != std::string::npos;
    }
    if (!interrupted) problems.push_back("no message");
    // EXPECT and not ASSERT, so that the row below is still filled in with the problems found.
    EXPECT_TRUE(problems.empty()) << label << ": " << Joined(problems, "; ");

    const std::string how = c.twice                     ? " (Ctrl-C twice)"
                            : c.signal_number == SIGINT ? " (Ctrl-C)"
                                                        : "";
    rows[i] = Row(
        {SignalName(c.signal_number) + how, WhenText(c.when),
         c.earlier ? "over an earlier out.86g" : "new out.86g",
         std::to_string(ShellStatus(run.result)), interrupted ? "Linking interrupted" : "-",
         DescribeFile(dir, "out.86g") +
             (dir.Beside("out.86g").empty() ? "; no temporary file" : "; a temporary file left"),
         run.modes_restored ? "modes restored" : "modes changed",
         problems.empty() ? "ok" : Joined(problems, "; ")});
  });
  // Rows are joined only after RunAtOnce is done with all the cases, so no case touches section
  // itself.
  for (const std::string& row : rows) section += row;

  // A send stopped the same way: the calculator keeps what arrived whole, and
  // its memory file is saved whole with it.
  section +=
      "\n`kavik-ti x send.86g` sending FIRST, SECOND and THIRD to a calculator "
      "that holds OLD:\n\n" +
      TableHead({"Signal", "When", "File", "Exit", "Message", "Calculator afterwards", "Terminal",
                 "Checks"});
  static const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  std::vector<std::string> send_rows(std::size(kSignals));
  RunAtOnce(std::size(kSignals), [&](std::size_t i) {
    const int signal_number = kSignals[i];
    TempDir dir;
    dir.Write("kavik-ti.ini", kIni);
    // The calculator starts with OLD, so the check can also show that a stopped send does not lose
    // what was there before.
    vcalc::Memory old_memory;
    old_memory.Store({"OLD", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x42, 0, 0, 0, 0, 0, 0}});
    dir.Write(kMemoryFile, AsString(vcalc::EncodeGroupFile(old_memory)));
    dir.Write("send.86g", AsString(vcalc::EncodeGroupFile(SmallCalculator())));
    VtScreen vt(25, 80);
    bool sent = false;
    auto watch = [&](const std::string& so_far, pid_t pid) {
      vt.FeedNew(so_far);
      // For a send the one moment tested is the middle of SECOND: FIRST has gone over whole by
      // then, SECOND is cut off and THIRD has not begun.
      if (sent || !MomentCame(vt, When::kInSecond)) return std::string();
      sent = true;
      if (signal_number == SIGINT) return std::string("\x03");
      ::kill(pid, signal_number);
      return std::string();
    };
    const PtyRun run = RunInPty(kProgram, {"x", "send.86g"}, dir.path(),
                                QuietPorts({{"KAVIK_VIRTUALPACE", "real"}}), 25, 80, watch);
    std::vector<std::string> problems;
    if (!sent) problems.push_back("the moment never came");
    if (run.result.signal != signal_number) problems.push_back("did not die of the signal");
    vcalc::Memory kept;
    std::vector<std::string> names;
    // The memory file is loaded directly and not listed through d, so FIRST's contents can be
    // compared as well as the names.
    if (!vcalc::LoadMemory(dir.PathOf(kMemoryFile), &kept)) {
      problems.push_back("the memory file cannot be read");
    } else {
      for (const vcalc::Variable& v : kept.variables()) names.push_back(v.name);
      const vcalc::Variable* first = kept.Find("FIRST");
      // The names must come in this order, OLD before FIRST. The null test has to stand before the
      // dereference. The temporary calculator lives until the end of the whole condition, so the
      // pointer from its Find stays valid for the comparison.
      if (names != std::vector<std::string>{"OLD", "FIRST"} || first == nullptr ||
          *first != *SmallCalculator().Find("FIRST")) {
        problems.push_back("the calculator holds " + Joined(names, ", "));
      }
    }
    if (!run.modes_restored) problems.push_back("terminal modes not restored");
    bool interrupted = false;
    for (int row = 0; row < vt.rows(); ++row) {
      interrupted = interrupted || vt.Row(row).find("Linking interrupted") != std::string::npos;
    }
    if (!interrupted) problems.push_back("no message");
    EXPECT_TRUE(problems.empty()) << "x, " << SignalName(signal_number) << ": "
                                  << Joined(problems, "; ");
    send_rows[i] =
        Row({SignalName(signal_number) + std::string(signal_number == SIGINT ? " (Ctrl-C)" : ""),
             WhenText(When::kInSecond), "send.86g", std::to_string(ShellStatus(run.result)),
             interrupted ? "Linking interrupted" : "-",
             "memory file: " + (names.empty() ? std::string("unreadable") : Joined(names, ", ")),
             run.modes_restored ? "modes restored" : "modes changed",
             problems.empty() ? "ok" : Joined(problems, "; ")});
  });
  for (const std::string& row : send_rows) section += row;
  // Both tables form one section of the document, so the check comes after the send rows have been
  // added.
  CheckSection("interrupted runs", section);
}

// b stopped by a real signal: a backup is never left half written (no file,
// or the earlier one unchanged, and no temporary file), variables the
// calculator's user sends are kept whole, and the process dies of the signal.
TEST(HostBackupFaults, StopSignalLeavesNoHalfBackupAndKeepsTheWholeVariables) {
  // These cases have no section in the document; a failure shows only through the expectation at
  // the end. An empty kept list means that no new backup may appear, while a filled one means that
  // out.86g is written with exactly those variables.
  static const struct {
    int signal_number;
    const char* action;
    const char* moment;  // the progress line midway, or "" while the program waits
    bool earlier;
    std::vector<std::string> kept;  // the variables the file holds afterwards
  } kCases[] = {
      {SIGINT, "send-backup", "", true, {}},
      {SIGINT, "send-backup", "SysData", false, {}},
      {SIGTERM, "send-backup", "SysData", true, {}},
      {SIGHUP, "send-backup", "UserData", true, {}},
      {SIGINT, "send:FIRST,SECOND,THIRD", "SECOND", false, {"FIRST"}},
      {SIGTERM, "send:FIRST,SECOND,THIRD", "SECOND", true, {"FIRST"}},
  };
  RunAtOnce(std::size(kCases), [&](std::size_t i) {
    const auto& c = kCases[i];
    const std::string label = std::string(SignalName(c.signal_number)) + ", " + c.action +
                              (*c.moment ? std::string(" in ") + c.moment : " while waiting") +
                              (c.earlier ? ", over an earlier file" : ", new file");
    TempDir dir;
    PrepareDir(dir, c.earlier);
    const std::string memory_before = dir.Read(kMemoryFile);
    VtScreen vt(25, 80);
    bool sent = false;
    const std::string moment = c.moment;
    auto watch = [&](const std::string& so_far, pid_t pid) {
      vt.FeedNew(so_far);
      if (sent) return std::string();
      // While the program waits there is no progress line to follow, so the cue is its waiting
      // message in the raw output.
      if (moment.empty()) {
        if (so_far.find("Waiting up to 120 seconds") == std::string::npos) return std::string();
      } else {
        const std::string row = ProgressRow(vt, moment);
        const int percent = Percent(row);
        // The same window as in MomentCame, written out here because the rows watched include
        // parts of a backup, such as SysData, and not just FIRST and SECOND.
        if (row.empty() || row.find("Done") != std::string::npos || percent < 20 || percent >= 60) {
          return std::string();
        }
      }
      sent = true;
      if (c.signal_number == SIGINT) return std::string("\x03");
      ::kill(pid, c.signal_number);
      return std::string();
    };
    // The action tells the virtual calculator what its user sends, a backup or a list of
    // variables, and so decides which of the two kinds of result is checked below.
    const PtyRun run =
        RunInPty(kProgram, {"b", "out.86g"}, dir.path(),
                 QuietPorts({{"KAVIK_VIRTUALPACE", "real"}, {"KAVIK_VIRTUALACTION", c.action}}), 25,
                 80, watch);

    std::vector<std::string> problems;
    if (!sent) problems.push_back("the moment never came");
    if (run.result.signal != c.signal_number) problems.push_back("did not die of the signal");
    // Stricter than for a stopped receive: with nothing to keep and no earlier file, out.86g must
    // not exist at all, not even as a valid file without entries.
    if (c.kept.empty()) {
      if (c.earlier && dir.Read("out.86g") != EarlierFile()) {
        problems.push_back("the earlier file changed");
      }
      if (!c.earlier && dir.Exists("out.86g")) problems.push_back("a backup file was left");
    } else {
      const Listing listing = ListFile(dir, "out.86g");
      if (!listing.read) {
        problems.push_back("out.86g cannot be read");
      } else if (listing.names != c.kept) {
        problems.push_back("out.86g holds " + Joined(listing.names, ", "));
      }
    }
    if (!dir.Beside("out.86g").empty()) {
      problems.push_back("left " + Joined(dir.Beside("out.86g"), ", "));
    }
    if (!run.modes_restored) problems.push_back("terminal modes not restored");
    if (dir.Read(kMemoryFile) != memory_before) problems.push_back("the memory file changed");
    bool interrupted = false;
    for (int row = 0; row < vt.rows(); ++row) {
      interrupted = interrupted || vt.Row(row).find("Linking interrupted") != std::string::npos;
    }
    if (!interrupted) problems.push_back("no message");
    EXPECT_TRUE(problems.empty()) << label << ": " << Joined(problems, "; ");
  });
}

// A program started with its output (both streams) on one pipe.
struct Child {
  // A pid of -1 means not started and an out of -1 means closed. Poll and Kill do nothing before a
  // start or after the end, so callers may call them at any time.
  pid_t pid = -1;
  int out = -1;
  std::string text;
  int status = 0;
  bool ended = false;
  std::int64_t started_ms = 0;
  std::int64_t ended_ms = 0;

  void Start(const std::string& binary, const std::vector<std::string>& args,
             const std::string& dir, const EnvSettings& env, int close_in_child) {
    int pipe_fds[2];
    // When no pipe can be had, pid stays -1 and the callers see a run that never started.
    if (::pipe(pipe_fds) != 0) return;
    started_ms = NowMs();
    pid = ::fork();
    if (pid == 0) {
      // A fork copies open descriptors. The program must not hold the calculator's end of its own
      // cable, so the child closes that copy; -1 means there is none.
      if (close_in_child >= 0) ::close(close_in_child);
      // Input comes from /dev/null, so a program that reads from it gets end of file at once and
      // cannot wait on the test's own input.
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(pipe_fds[1], 1);
      ::dup2(pipe_fds[1], 2);
      ::close(pipe_fds[0]);
      ExecChild(binary, args, dir, env);
    }
    ::close(pipe_fds[1]);
    // The reading end is made non-blocking so that Drain returns when the pipe is empty. A
    // blocking read would hold up RunTwo's loop, and with it the calculator's side of the cable.
    out = pipe_fds[0];
    ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  }
  void Drain() {
    if (out < 0) return;
    char buffer[4096];
    ssize_t got = 0;
    // Ends on 0, when the writing ends are closed, and on -1, when nothing is waiting at the
    // moment; both simply mean no more for now.
    while ((got = ::read(out, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  void Poll() {
    if (pid < 0 || ended) return;
    // Reading on every poll also keeps the pipe from filling up, which would block the program in
    // the middle of its run.
    Drain();
    // With WNOHANG the call returns 0 while the program runs, so only its end matches pid.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      ended_ms = NowMs();
      // A second read picks up what the program wrote between the first one and its end. Without
      // it the last lines, often the error message, could be lost.
      Drain();
      ::close(out);
      out = -1;
    }
  }
  // For a run past its deadline. It waits for the killed process so that no zombie is left, but
  // reads no more output and leaves ended_ms at 0, so times from such a run mean nothing.
  void Kill() {
    if (pid < 0 || ended) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ended = true;
    ::close(out);
    out = -1;
  }
  // Same form as ShellStatus, but taken from the raw wait status. A child that never started keeps
  // status 0 and reads as exit 0, so callers have to look at pid as well.
  int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
  // The line of its output that holds what, or "".
  std::string LineWith(const std::string& what) const {
    // Only the first match counts. The line runs from after the newline before it, or the start of
    // the text, to the next newline, or the end of the text.
    const std::size_t at = text.find(what);
    if (at == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', at);
    const std::size_t end = text.find('\n', at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end == std::string::npos
                           ? std::string::npos
                           : end - (start == std::string::npos ? 0 : start + 1));
  }
};

// Two runs on one cable: the first receives every variable, the second (a
// listing) starts once the first has the link open (plain output gives a line
// only when it is finished, so the cue is a line written before the transfer
// starts). serve runs between looks at
// the programs (the calculator's side of a tty, when there is one).
struct TwoRuns {
  Child first;
  Child second;
  bool timed_out = false;
};

TwoRuns RunTwo(const std::string& dir, const EnvSettings& env, int close_in_child,
               const std::function<void()>& serve, const std::string& cue = "Getting Variables...",
               int delay_ms = 0) {
  TwoRuns runs;
  runs.first.Start(kProgram, {"r", "got.86g"}, dir, env, close_in_child);
  const std::int64_t deadline = NowMs() + 90'000;
  std::int64_t cue_ms = -1;
  // Goes on until the first run has ended and the second, if started, has too. If the first ends
  // before the cue and its delay are through, the second is never started and its pid stays -1,
  // which the caller can check.
  while (!runs.first.ended || (runs.second.pid >= 0 && !runs.second.ended)) {
    // The calculator's side is served on every pass, about once a millisecond. A long pause here
    // would look to the program like a calculator that does not answer.
    if (serve) serve();
    runs.first.Poll();
    runs.second.Poll();
    // Only the first sight of the cue sets the time, so delay_ms counts from there and not from
    // later passes.
    if (cue_ms < 0 && runs.first.text.find(cue) != std::string::npos) cue_ms = NowMs();
    if (runs.second.pid < 0 && cue_ms >= 0 && NowMs() >= cue_ms + delay_ms) {
      runs.second.Start(kProgram, {"d"}, dir, env, close_in_child);
    }
    if (runs.first.ended && runs.second.pid < 0) break;
    if (NowMs() > deadline) {
      // Both programs are killed, so none outlives the test and keeps the cable or the directory.
      runs.timed_out = true;
      runs.first.Kill();
      runs.second.Kill();
      break;
    }
    ::poll(nullptr, 0, 1);
  }
  return runs;
}

TEST(HostFaults, SecondRunOnACableEndsAtOnceWhileTheFirstCompletes) {
  std::string section =
      "## Concurrent runs\n\n"
      "While `kavik-ti r got.86g` receives every variable, a second `kavik-ti d`\n"
      "is started on the same cable: a pseudo-terminal serial device\n"
      "(`KAVIK_COM1=/dev/pts/N`, the calculator served at its far end), or the\n"
      "virtual TI-86 on LPT1 with its memory file. Checks: the second run ends\n"
      "within a few seconds with exit 255 and a line that names the device and\n"
      "says that another program holds it, having listed nothing, and the first\n"
      "run completes with a correct file.\n\n" +
      TableHead({"Cable", "Second run", "Message", "First run", "Files afterwards", "Checks"});

  // The same calculator either way; its variables, as got.86g must hold them.
  const vcalc::Memory calculator = SmallCalculator();
  // Tries both kinds of cable one after the other: true is the pseudo-terminal with the calculator
  // served by this test, false the virtual calculator inside the program.
  for (const bool serial : {true, false}) {
    TempDir dir;
    // In the virtual case both stay -1, which RunTwo takes as nothing to close in the child and
    // the end of the loop as nothing to close here.
    int master = -1;
    int slave = -1;
    std::string device;
    // The order of these three matters. The calculator uses the port end's clock and the line uses
    // the calculator's engine; they are destroyed in reverse, so none outlives what it refers to.
    std::unique_ptr<PtyPortEnd> port_end;
    std::unique_ptr<vcalc::VirtualTi86> calc;
    std::unique_ptr<vcalc::GraphLinkEnd> line;
    EnvSettings env = QuietPorts({{"KAVIK_VIRTUALPACE", "real"}});
    if (serial) {
      char name[128] = {};
      ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
      device = name;
      termios modes{};
      ::tcgetattr(slave, &modes);
      // Raw mode stops the terminal from echoing bytes and from changing line ends and control
      // characters, which would spoil the binary link data.
      cfmakeraw(&modes);
      ::tcsetattr(slave, TCSANOW, &modes);
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
      // The test keeps its own slave descriptor open until the end of the case. On Linux, reading
      // the master fails once no slave is open, so this bridges the time before a program opens
      // the device and after it closes it.
      port_end = std::make_unique<PtyPortEnd>(master);
      calc = std::make_unique<vcalc::VirtualTi86>(port_end->clock());
      calc->memory() = calculator;
      line = std::make_unique<vcalc::GraphLinkEnd>(calc->engine());
      line->Connect(port_end.get());
      line->SetModemControl(true, true);
      dir.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=COM1\r\nCalculator=TI-86\r\n");
      // Turns the parallel port off, so that the run can find the calculator only on the serial
      // device.
      env["KAVIK_LPT1"] = "none";
      env["KAVIK_COM1"] = device;
    } else {
      PrepareDir(dir, false);
    }
    const std::string memory_before = serial ? std::string() : dir.Read(kMemoryFile);
    // One turn of the calculator's side: takes the bytes the program sent and lets the calculator
    // answer. It does nothing for the virtual calculator, which needs no help from the test.
    auto serve = [&] {
      if (!serial) return;
      std::uint8_t buffer[256];
      ssize_t got = 0;
      while ((got = ::read(master, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
          line->TransmitChar(buffer[i], machine::kFormat9600_8N1);
          // Events run after every byte and not after the whole buffer, so the calculator deals
          // with each byte before the next one comes in.
          port_end->events().RunDue(port_end->clock().NowNs());
        }
      }
      // Needed even when nothing was read, because answers and time-outs fall due by the clock
      // alone.
      port_end->events().RunDue(port_end->clock().NowNs());
    };
    TwoRuns runs = RunTwo(dir.path(), env, master, serve);

    std::vector<std::string> problems;
    if (runs.timed_out) problems.push_back("did not end");
    if (runs.second.pid < 0) problems.push_back("the second run never started");
    const std::string cable = serial ? "COM1 on a pseudo-terminal" : "the virtual TI-86 on LPT1";
    // The message must name what is held: the device path for the serial port, the memory file for
    // the virtual calculator.
    const std::string holder = serial ? device : std::string(kMemoryFile);
    const std::string message = runs.second.LineWith(holder);
    if (runs.second.ExitCode() != 255) problems.push_back("second run's exit is not 255");
    // Either wording is accepted, as long as it stands on the same line as the holder's name.
    const bool says_held = message.find("held by another program") != std::string::npos ||
                           message.find("another program holds") != std::string::npos;
    if (!says_held) {
      problems.push_back("no clear message naming the device");
    }
    if (runs.second.ended_ms - runs.second.started_ms > 5'000) {
      problems.push_back("the second run did not end at once");
    }
    if (runs.second.text.find("Entries in directory") != std::string::npos) {
      problems.push_back("the second run talked to the calculator");
    }
    if (runs.first.ExitCode() != 0) problems.push_back("the first run failed");
    vcalc::Memory received;
    const bool loaded = vcalc::LoadMemory(dir.PathOf("got.86g"), &received);
    // Compares order, names, types and contents, so a file that the second run had disturbed would
    // fail even with all three names in it.
    if (!loaded || received.variables() != calculator.variables()) {
      problems.push_back("got.86g is not the calculator's variables");
    }
    if (!serial && dir.Read(kMemoryFile) != memory_before) {
      problems.push_back("the memory file changed");
    }
    EXPECT_TRUE(problems.empty()) << cable << ": " << Joined(problems, "; ") << "\nfirst:\n"
                                  << runs.first.text << "\nsecond:\n"
                                  << runs.second.text;
    // Console text may precede it on the line.
    std::string shown = message.substr(std::min(message.find("kavik-ti:"), message.size()));
    if (serial && !device.empty()) {
      // The number of the pseudo-terminal differs between runs, and the row must match the
      // document each time. The replacement ends in N and not in a number, so the loop comes to an
      // end.
      for (std::size_t at = shown.find(device); at != std::string::npos; at = shown.find(device)) {
        shown.replace(at, device.size(), "/dev/pts/N");
      }
    }
    section += Row({cable, "exit " + std::to_string(runs.second.ExitCode()), shown,
                    "exit " + std::to_string(runs.first.ExitCode()),
                    loaded ? "got.86g: " + std::to_string(received.variables().size()) +
                                 " of 3 variables, as sent"
                           : "got.86g: not readable",
                    problems.empty() ? "ok" : Joined(problems, "; ")});
    // The line lets go of the port end before the descriptors are closed and the objects
    // destroyed.
    if (line) line->Connect(nullptr);
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  CheckSection("concurrent runs", section);
}

TEST(HostFaults, FullDiskEndsWithTheFileErrorAndAValidFileOrTheEarlierOne) {
  // The file's start takes 57 bytes, FIRST's entry 613 more, the checksum 2.
  static const struct {
    bool earlier;
    // The limits are 770 and 157 bytes, each 100 bytes into the entry named. A finished file with
    // FIRST alone takes 57 + 613 + 2 = 672 bytes and one with no entries 59, so what must be kept
    // still fits under its limit.
    rlim_t limit;
    const char* where;
    std::vector<std::string> kept;
  } kCases[] = {
      {false, 57 + 613 + 100, "in SECOND's entry", {"FIRST"}},
      {true, 57 + 613 + 100, "in SECOND's entry", {"FIRST"}},
      {false, 57 + 100, "in FIRST's entry", {}},
      {true, 57 + 100, "in FIRST's entry", {}},
  };
  std::string section =
      "## A full disk\n\n"
      "`kavik-ti r out.86g` receives FIRST, SECOND and THIRD under a file size\n"
      "limit (`RLIMIT_FSIZE`) that the file reaches at the place named, as a disk\n"
      "that fills up. Checks: exit 12 with the file error, and the file read back\n"
      "with `kavik-ti d` holds the variables that had arrived whole, or the\n"
      "earlier file is unchanged; no entry is cut short and no temporary\n"
      "file (`out.86g.tmp`) is left.\n\n" +
      TableHead({"Full", "File", "Exit", "Message", "Files afterwards", "Checks"});
  for (const auto& c : kCases) {
    TempDir dir;
    PrepareDir(dir, c.earlier);
    const rlim_t limit = c.limit;
    // No real pace is asked for: the failure depends on the number of bytes written and not on a
    // moment in time.
    const BinaryResult run =
        RunBinary(kProgram, {"r", "out.86g"}, dir.path(), QuietPorts(), 60'000, [limit] {
          const rlimit size{limit, limit};
          ::setrlimit(RLIMIT_FSIZE, &size);
        });
    std::vector<std::string> problems;
    // A write past RLIMIT_FSIZE raises SIGXFSZ, which kills a process that does not handle or
    // ignore it. Exit 12 shows that the program lived on and reported the error; death by that
    // signal (25 on common Linux machines) would show here as 153.
    if (run.exit_code != 12) problems.push_back("exit " + std::to_string(ShellStatus(run)));
    std::string message;
    // Takes the last error line in the output, up to its newline, and compares it whole, so the
    // file's name has to be right too.
    const std::size_t error = run.out.rfind("Error : ");
    if (error != std::string::npos)
      message = run.out.substr(error, run.out.find('\n', error) - error);
    if (message != "Error : cannot write to file out.86g") problems.push_back("no clear message");
    const Listing listing = ListFile(dir, "out.86g");
    // Nothing arrived whole, so the earlier file must be untouched. The new-file case with nothing
    // kept falls through and needs a readable file with no entries.
    if (c.earlier && c.kept.empty()) {
      if (dir.Read("out.86g") != EarlierFile()) problems.push_back("the earlier file changed");
    } else if (!listing.read) {
      problems.push_back("out.86g cannot be read");
    } else if (listing.names != c.kept) {
      problems.push_back("out.86g holds " + Joined(listing.names, ", "));
    }
    if (!dir.Beside("out.86g").empty()) {
      problems.push_back(Joined(dir.Beside("out.86g"), ", ") + " left behind");
    }
    const std::string label = std::string(c.where) + (c.earlier ? ", earlier file" : ", new file");
    EXPECT_TRUE(problems.empty()) << label << ": " << Joined(problems, "; ") << "\n"
                                  << run.out << run.err;
    section += Row(
        {c.where, c.earlier ? "over an earlier out.86g" : "new out.86g",
         std::to_string(ShellStatus(run)), message.empty() ? "-" : message,
         DescribeFile(dir, "out.86g") +
             (dir.Beside("out.86g").empty() ? "; no temporary file" : "; a temporary file left"),
         problems.empty() ? "ok" : Joined(problems, "; ")});
  }
  CheckSection("a full disk", section);
}

TEST(HostFaults, Kavik32OnASerialPortWritesItsStubOnceAndTimesOut) {
  // Spelled exactly as the program prints it; a corrected spelling here would find no match and
  // count zero lines.
  const std::string stub = "32 bit version currently does not support the serial prot!";
  static const struct {
    std::vector<std::string> args;
    // The file that must not appear, or "" for a command that writes none.
    const char* not_written;
  } kCases[] = {
      {{"d"}, ""},
      {{"r", "out.86g"}, "out.86g"},
  };
  std::string section =
      "## kavik-ti32 on a serial port\n\n"
      "`kavik-ti32` with `Port=COM1`, which it cannot drive. Checks: the stub\n"
      "line at most once in the run, then the link time-out (exit 20), and no\n"
      "file written.\n\n" +
      TableHead({"Command", "Exit", "Stub lines", "Message", "Checks"});
  for (const auto& c : kCases) {
    TempDir dir;
    dir.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=COM1\r\nCalculator=TI-86\r\n");
    const BinaryResult run = RunBinary(kProgram32, c.args, dir.path(), QuietPorts());
    // Every occurrence is counted, since the link may be tried more than once in a run and each
    // try could print the line again.
    int stubs = 0;
    for (std::size_t at = run.out.find(stub); at != std::string::npos;
         at = run.out.find(stub, at + 1)) {
      ++stubs;
    }
    std::vector<std::string> problems;
    if (run.exit_code != 20) problems.push_back("exit " + std::to_string(ShellStatus(run)));
    // Zero lines pass this check as well. The count goes into the row, so the comparison with the
    // document is what fixes it at the number written there.
    if (stubs > 1) problems.push_back("the stub line " + std::to_string(stubs) + " times");
    const bool timed_out = run.out.find("Error in linking ( Data Timeout )") != std::string::npos;
    if (!timed_out) problems.push_back("no time-out message");
    if (*c.not_written != '\0' && dir.Exists(c.not_written)) {
      problems.push_back(std::string(c.not_written) + " written");
    }
    const std::string command = "kavik-ti32 " + Joined(c.args, " ");
    EXPECT_TRUE(problems.empty()) << command << ": " << Joined(problems, "; ") << "\n" << run.out;
    section += Row({command, std::to_string(ShellStatus(run)), std::to_string(stubs),
                    timed_out ? "Error in linking ( Data Timeout )" : "-",
                    problems.empty() ? "ok" : Joined(problems, "; ")});
  }
  CheckSection("kavik-ti32 on a serial port", section);
}

// A parallel port through the ppdev driver's stand-in: the first run claims
// the port exclusively and waits for a calculator that is not there; the
// second's claim fails at once and says who holds the port.
TEST(OneRunPerCable, SecondRunOnAParallelPortFailsItsClaimAtOnce) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  dir.Write("parport", "");
  const std::string port = dir.PathOf("parport");
  // Under AddressSanitizer its runtime must let the stand-in come first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set for the sanitizer are kept and the new one is added after a colon.
  const EnvSettings env = QuietPorts(
      {{"KAVIK_LPT1", port},
       {"LD_PRELOAD", KAVIK_PPDEV_STANDIN},
       {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}});
  // The first run holds the claim through its link time-out (about 1.4 s).
  const TwoRuns runs = RunTwo(dir.path(), env, -1, {}, "Please do not get impatient", 300);
  // This pair starts on another cue, with 300 ms more for the first run to make its claim, well
  // inside its 1.4 s. The assertion stops the test here, because killed runs have no usable end
  // times.
  ASSERT_FALSE(runs.timed_out);
  // 20 is the link time-out, the normal end without a calculator, so the second run has not
  // disturbed the first.
  EXPECT_EQ(runs.first.ExitCode(), 20) << runs.first.text;
  EXPECT_EQ(runs.second.ExitCode(), 255) << runs.second.text;
  EXPECT_NE(runs.second.text.find("cannot claim " + port +
                                  " for LPT1: Device or resource busy; "
                                  "the parallel port is held by another driver or program"),
            std::string::npos)
      << runs.second.text;
  // One second is less than the 1.4 s of a link time-out, so a second run that got past its claim
  // and waited for a calculator would fail here.
  EXPECT_LT(runs.second.ended_ms - runs.second.started_ms, 1'000) << "at once";
  // Shows that the two runs really overlapped; otherwise the refused claim would prove nothing
  // about the first run's hold.
  EXPECT_LT(runs.second.started_ms, runs.first.ended_ms) << "while the first held the port";
  // Once the first has ended, the port is free again.
  const BinaryResult after = RunBinary(kProgram, {"d"}, dir.path(), env);
  // Exit 20 and not 255: the claim went through this time, and the run got as far as waiting for
  // the calculator.
  EXPECT_EQ(after.exit_code, 20) << after.out << after.err;
}

}  // namespace
}  // namespace testing_support
