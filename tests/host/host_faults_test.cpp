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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/binary_run.h"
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

const std::string kProgram = KAVIK_TI_BINARY;
const std::string kProgram32 = KAVIK_TI32_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";
const char kMemoryFile[] = "kavik-vcalc.86g";

EnvSettings QuietPorts(EnvSettings extra = {}) {
  EnvSettings env = {{"KAVIK_LPT1", "virtual"}, {"KAVIK_LPT2", "none"},
                     {"KAVIK_LPT3", "none"},    {"KAVIK_COM1", "none"},
                     {"KAVIK_COM2", "none"},    {"KAVIK_COM3", "none"},
                     {"KAVIK_COM4", "none"},    {"KAVIK_VIRTUALPACE", "instant"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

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
  bool read = false;
  std::vector<std::string> names;
};

Listing ListFile(const TempDir& dir, const std::string& file) {
  Listing listing;
  const BinaryResult run = RunBinary(kProgram, {"d", file}, dir.path(), QuietPorts());
  if (run.exit_code != 0 || run.out.find("Entries in directory = ") == std::string::npos) {
    return listing;
  }
  listing.read = true;
  std::size_t at = 0;
  while ((at = run.out.find('\n', at)) != std::string::npos) {
    const std::size_t end = run.out.find('\n', ++at);
    const std::string line = run.out.substr(at, end - at);
    // "    0 |           FIRST |       602b |          Strng |"
    const std::size_t bar = line.find(" | ");
    if (bar == std::string::npos || line.find_first_not_of(" 0123456789") != bar + 1) continue;
    const std::size_t name_end = line.find(" |", bar + 3);
    std::string name = line.substr(bar + 3, name_end - bar - 3);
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
  return result.signal != 0 ? 128 + result.signal : result.exit_code;
}

// The document's section for key: checked against docs/faults.md, or written
// into the file KAVIK_FAULTS_DOC names.
void CheckSection(const std::string& key, const std::string& section) {
  const char* write_to = std::getenv("KAVIK_FAULTS_DOC");
  if (write_to != nullptr && *write_to != '\0') {
    ASSERT_TRUE(scenario::UpdateFaultDocSection(write_to, key, section)) << write_to;
    return;
  }
  const std::map<std::string, std::string> documented =
      scenario::FaultDocSections(scenario::ReadWholeFile(KAVIK_SOURCE_DIR "/docs/faults.md"));
  const auto it = documented.find(key);
  ASSERT_NE(it, documented.end()) << "docs/faults.md has no section for " << key
                                  << "; run tools/faults_doc.sh";
  EXPECT_EQ(it->second, section) << "docs/faults.md is out of date for " << key
                                 << "; run tools/faults_doc.sh";
}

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
  const std::size_t sign = row.find('%', row.find("Progress"));
  if (sign == std::string::npos) return -1;
  std::size_t start = sign;
  while (start > 0 && row[start - 1] >= '0' && row[start - 1] <= '9') --start;
  return start == sign ? -1 : std::atoi(row.substr(start, sign - start).c_str());
}

// The progress line of a variable on the screen, or "".
std::string ProgressRow(const VtScreen& vt, const std::string& name) {
  for (int row = 1; row < vt.rows() - 2; ++row) {
    const std::string text = vt.Row(row);
    if (text.find("Getting variable") != std::string::npos &&
        text.find(" " + name + ",") != std::string::npos) {
      return text;
    }
  }
  return {};
}

enum class When { kDuringFirst, kAfterFirst, kInSecond };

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

bool MomentCame(const VtScreen& vt, When when) {
  const std::string first = ProgressRow(vt, "FIRST");
  const std::string second = ProgressRow(vt, "SECOND");
  auto midway = [](const std::string& row) {
    const int percent = Percent(row);
    return !row.empty() && row.find("Done") == std::string::npos && percent >= 20 && percent < 90;
  };
  switch (when) {
    case When::kDuringFirst:
      return midway(first);
    case When::kAfterFirst:
      return first.find("Done") != std::string::npos;
    case When::kInSecond:
      return midway(second);
  }
  return false;
}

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
      "arrived whole (or the earlier file is unchanged), no `out.86g.part` is\n"
      "left, the terminal's modes are as they were, and the virtual TI-86's\n"
      "memory file is unchanged.\n\n" +
      TableHead(
          {"Signal", "When", "File", "Exit", "Message", "Files afterwards", "Terminal", "Checks"});
  for (const auto& c : kCases) {
    const std::string label = std::string(SignalName(c.signal_number)) +
                              (c.twice ? " twice " : " ") + WhenText(c.when) +
                              (c.earlier ? ", over an earlier file" : ", new file");
    TempDir dir;
    PrepareDir(dir, c.earlier);
    const std::string memory_before = dir.Read(kMemoryFile);
    VtScreen vt(25, 80);
    std::size_t fed = 0;
    bool sent = false;
    auto watch = [&](const std::string& so_far, pid_t pid) {
      vt.Feed(std::string_view(so_far).substr(fed));
      fed = so_far.size();
      if (sent || !MomentCame(vt, c.when)) return std::string();
      sent = true;
      if (c.signal_number == SIGINT) return std::string(c.twice ? "\x03\x03" : "\x03");
      ::kill(pid, c.signal_number);
      return std::string();
    };
    const PtyRun run = RunInPty(kProgram, {"r", "out.86g"}, dir.path(),
                                QuietPorts({{"KAVIK_VIRTUALPACE", "real"}}), 25, 80, watch);

    std::vector<std::string> problems;
    if (!sent) problems.push_back("the moment never came");
    if (run.result.signal != c.signal_number) problems.push_back("did not die of the signal");
    std::vector<std::string> expected;
    if (c.when != When::kDuringFirst) expected.push_back("FIRST");
    const bool keeps_earlier = c.earlier && expected.empty();
    const Listing listing = ListFile(dir, "out.86g");
    if (keeps_earlier) {
      if (dir.Read("out.86g") != EarlierFile()) problems.push_back("the earlier file changed");
    } else if (!listing.read) {
      problems.push_back("out.86g cannot be read");
    } else if (listing.names != expected) {
      problems.push_back("out.86g holds " + Joined(listing.names, ", "));
    }
    if (dir.Exists("out.86g.part")) problems.push_back("out.86g.part left behind");
    if (!run.modes_restored) problems.push_back("terminal modes not restored");
    if (!vt.autowrap() || !vt.cursor_visible() || !vt.full_scroll_region()) {
      problems.push_back("terminal left in the view's modes");
    }
    if (dir.Read(kMemoryFile) != memory_before) problems.push_back("the memory file changed");
    bool interrupted = false;
    for (int row = 0; row < vt.rows(); ++row) {
      interrupted = interrupted || vt.Row(row).find("Linking interrupted") != std::string::npos;
    }
    if (!interrupted) problems.push_back("no message");
    EXPECT_TRUE(problems.empty()) << label << ": " << Joined(problems, "; ");

    const std::string how = c.twice                     ? " (Ctrl-C twice)"
                            : c.signal_number == SIGINT ? " (Ctrl-C)"
                                                        : "";
    section +=
        Row({SignalName(c.signal_number) + how, WhenText(c.when),
             c.earlier ? "over an earlier out.86g" : "new out.86g",
             std::to_string(ShellStatus(run.result)), interrupted ? "Linking interrupted" : "-",
             DescribeFile(dir, "out.86g") +
                 (dir.Exists("out.86g.part") ? "; out.86g.part left" : "; no .part"),
             run.modes_restored ? "modes restored" : "modes changed",
             problems.empty() ? "ok" : Joined(problems, "; ")});
  }
  CheckSection("interrupted runs", section);
}

}  // namespace
}  // namespace testing_support
