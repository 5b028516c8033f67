// The built kavik-ti against what a careless user or an attacker puts where
// it reads and writes: devices, FIFOs and folders in place of files, links
// planted at temporary names, a file size limit, leftovers of a killed run.
// Devices are made with mknod in the test's own folder, never the system's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "support/temp_dir.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace {

using testing_support::BinaryResult;
using testing_support::QuietPorts;
using testing_support::RunBinary;
using testing_support::TempDir;

const std::string kProgram = KAVIK_TI_BINARY;
const char kIni[] = "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n";
// Bounds each run, so that a program blocked on a FIFO shows up as timed_out instead of hanging
// the tests.
constexpr int kTimeoutMs = 20'000;

// Built from the iterator range, so zero bytes inside the binary file are kept.
std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A saved file of one real number, as kavik-vcalc writes its memory (names
// padded to 8 bytes).
std::string PaddedSavedFile(const std::string& name) {
  vcalc::Memory memory;
  memory.Store({name, vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x42, 0, 0, 0, 0, 0, 0}});
  return AsString(vcalc::EncodeGroupFile(memory));
}

enum class Node { kCharacterDevice, kFifo, kDirectory };

struct NodeCase {
  Node node;
  const char* what;  // as the program names it
};

// The words must equal the program's own, because the tests paste them into the messages they
// expect: "cannot create file out: it is " plus "a FIFO".
constexpr NodeCase kNodes[] = {
    {Node::kCharacterDevice, "a character device"},
    {Node::kFifo, "a FIFO"},
    {Node::kDirectory, "a directory"},
};

// Makes the node; false when this machine does not let the test make it.
bool MakeNode(const TempDir& dir, const std::string& name, Node node) {
  const std::string path = dir.PathOf(name);
  // Making a device node usually takes privilege, so an ordinary user's run is skipped, not
  // failed; FIFOs and folders need none.
  switch (node) {
    case Node::kCharacterDevice:
      // The same device as /dev/null, under the test's own name.
      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Node::kFifo:
      return ::mkfifo(path.c_str(), 0666) == 0;
    case Node::kDirectory:
      return ::mkdir(path.c_str(), 0755) == 0;
  }
  return false;
}

// What identifies a node: kind, device, inode, and a folder's entries.
struct NodeState {
  mode_t mode = 0;
  dev_t rdev = 0;
  ino_t inode = 0;
  std::vector<std::string> entries;
  bool operator==(const NodeState&) const = default;
};

NodeState StateOf(const std::string& path) {
  NodeState state;
  struct stat info {};
  // lstat describes a link itself, not its target. A missing path leaves the default state, whose
  // mode of 0 differs from a real node's, so a deleted node also fails the comparison.
  if (::lstat(path.c_str(), &info) != 0) return state;
  state.mode = info.st_mode;
  state.rdev = info.st_rdev;
  state.inode = info.st_ino;
  // A file written into the folder leaves the folder's inode and mode as they were, so the entries
  // are needed to notice it.
  if (S_ISDIR(info.st_mode)) {
    for (const auto& entry : std::filesystem::directory_iterator(path))
      state.entries.push_back(entry.path().filename().string());
  }
  return state;
}

// The lines of text holding needle.
int LinesWith(const std::string& text, const std::string& needle) {
  // Counts matches of needle, moving on one character at a time. The needles used here end in a
  // newline, so two matches are two lines.
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Names in the folder other than those given: temporaries left behind.
std::vector<std::string> Others(const TempDir& dir, const std::vector<std::string>& known) {
  // Known names that are absent are not reported, so callers may list files that a run only
  // sometimes makes.
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

const std::vector<std::string> kRunFiles = {"kavik-ti.ini", "kavik-vcalc.86g", "src.86g"};

// Runs each command in the table against each kind of node in a new folder. Refusal means exit
// code 12, one message, a node with the same inode and no temporary left. A program that wrote a
// temporary file and renamed it over a FIFO or device would replace the node, which the state
// comparison catches.
TEST(HostilePaths, OutputOntoADeviceFifoOrFolderIsRefusedAndTheNodeLeftAsItWas) {
  static const struct {
    std::vector<std::string> args;  // NODE stands for the node's name
  } kCommands[] = {
      {{"r", "NODE"}},
      {{"rc", "NODE"}},
      {{"b", "NODE"}},
      {{"s", "NODE"}},
      {{"m", "-g", "NODE", "src.86g"}},
  };
  for (const NodeCase& node : kNodes) {
    for (const auto& command : kCommands) {
      TempDir dir;
      dir.Write("kavik-ti.ini", kIni);
      dir.Write("src.86g", PaddedSavedFile("A"));
      if (!MakeNode(dir, "out", node.node)) GTEST_SKIP() << "cannot make " << node.what << " here";
      const NodeState before = StateOf(dir.PathOf("out"));
      std::vector<std::string> args = command.args;
      for (std::string& arg : args) {
        if (arg == "NODE") arg = "out";
      }
      const std::string label =
          args[0] + (args.size() > 2 ? " " + args[1] : "") + " onto " + node.what;
      const BinaryResult run = RunBinary(kProgram, args, dir.path(), QuietPorts(), kTimeoutMs);
      EXPECT_FALSE(run.timed_out) << label;
      EXPECT_EQ(run.exit_code, 12) << label << "\n" << run.out << run.err;
      EXPECT_EQ(LinesWith(run.out + run.err,
                          "Error : cannot create file out: it is " + std::string(node.what) + "\n"),
                1)
          << label << "\n"
          << run.out << run.err;
      EXPECT_EQ(StateOf(dir.PathOf("out")), before) << label;
      std::vector<std::string> known = kRunFiles;
      known.push_back("out");
      EXPECT_EQ(Others(dir, known), std::vector<std::string>{}) << label;
    }
  }
}

// Refused when the link first uses the virtual calculator, before anything
// moves.
TEST(HostilePaths, VirtualMemoryOnADeviceOrFifoIsRefused) {
  for (const NodeCase& node : kNodes) {
    if (node.node == Node::kDirectory) continue;
    // The second command also names an output file. shot.bmp is absent from the known names below,
    // so creating it before the memory is refused fails the test.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"d"}, std::vector<std::string>{"s", "shot.bmp"}}) {
      TempDir dir;
      dir.Write("kavik-ti.ini", kIni);
      if (!MakeNode(dir, "mem", node.node)) GTEST_SKIP() << "cannot make " << node.what << " here";
      const NodeState before = StateOf(dir.PathOf("mem"));
      const BinaryResult run =
          RunBinary(kProgram, args, dir.path(),
                    QuietPorts({{"KAVIK_VIRTUALMEMORY", dir.PathOf("mem")}}), kTimeoutMs);
      const std::string label = args[0] + " with the memory on " + node.what;
      EXPECT_FALSE(run.timed_out) << label;
      EXPECT_EQ(run.exit_code, 255) << label << "\n" << run.out << run.err;
      EXPECT_EQ(LinesWith(run.err, " is " + std::string(node.what) + ", not a memory file\n"), 1)
          << label << "\n"
          << run.err;
      EXPECT_EQ(StateOf(dir.PathOf("mem")), before) << label;
      EXPECT_EQ(Others(dir, {"kavik-ti.ini", "mem"}), std::vector<std::string>{}) << label;
    }
  }
}

// A FIFO is refused at once rather than waited on: nothing ever writes to it.
TEST(HostilePaths, FifoOrFolderNamedAsAFileToReadIsRefusedAtOnce) {
  // The @in.86g row expects exit code 0: an include file that cannot be read is reported but does
  // not fail the run.
  static const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string line;
  } kCases[] = {
      {{"x", "in.86g"}, 12, "Error : cannot read from file in.86g: it is "},
      {{"d", "in.86g"}, 12, "Error : cannot read from file in.86g: it is "},
      {{"m", "-g", "all.86g", "in.86g"}, 12, "Error : cannot read from file in.86g: it is "},
      {{"d", "@in.86g"}, 0, "Opening include file : in.86g Error file not read: it is "},
  };
  for (const NodeCase& node : kNodes) {
    for (const auto& c : kCases) {
      TempDir dir;
      dir.Write("kavik-ti.ini", kIni);
      if (!MakeNode(dir, "in.86g", node.node)) GTEST_SKIP() << "cannot make " << node.what;
      const BinaryResult run = RunBinary(kProgram, c.args, dir.path(), QuietPorts(), kTimeoutMs);
      const std::string label = c.args[0] + " " + c.args.back() + " as " + node.what;
      // Opening a FIFO for reading normally blocks until a writer appears, so this is the check
      // that fails if the program opens it without looking first. The character device would give
      // end of file at once, so there the message and exit code show the refusal.
      EXPECT_FALSE(run.timed_out) << label;
      EXPECT_EQ(run.exit_code, c.exit_code) << label << "\n" << run.out << run.err;
      EXPECT_EQ(LinesWith(run.out, c.line + node.what + "\n"), 1) << label << "\n" << run.out;
    }
  }
}

// d -a writes kavik-ti.ini when there is none, so the run has a reason to replace the FIFO; the
// equal inode shows it did not.
TEST(HostilePaths, ConfigurationThatIsAFifoIsReadAsEmptyAndLeftAlone) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.PathOf("kavik-ti.ini").c_str(), 0666), 0);
  const NodeState before = StateOf(dir.PathOf("kavik-ti.ini"));
  const BinaryResult run = RunBinary(kProgram, {"d", "-a"}, dir.path(), QuietPorts(), kTimeoutMs);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(LinesWith(run.out,
                      "Cannot read kavik-ti.ini: it is a FIFO: using an empty "
                      "configuration, file left unchanged\n"),
            1)
      << run.out;
  EXPECT_EQ(StateOf(dir.PathOf("kavik-ti.ini")), before);
}

// A link planted where the program puts its temporary file is never
// followed: the file it points to keeps its bytes.
TEST(HostilePaths, LinkPlantedAtATemporaryNameLeavesItsTargetUntouched) {
  static const struct {
    const char* what;
    std::vector<std::string> args;
    std::string file;  // the file written, whose temporaries are planted
    bool earlier;      // an earlier file of that name is replaced
  } kCases[] = {
      {"r", {"r", "out.86g"}, "out.86g", true},
      {"rc", {"rc", "out.86g"}, "out.86g", true},
      {"s", {"s", "shot.bmp"}, "shot.bmp", true},
      {"s as PNG", {"s", "shot.png"}, "shot.png", true},
      {"m -g", {"m", "-g", "out.86g", "src.86g"}, "out.86g", false},
      {"the virtual memory, after x", {"x", "src.86g"}, "kavik-vcalc.86g", true},
      {"the configuration, after d -a", {"d", "-a"}, "kavik-ti.ini", false},
  };
  for (const auto& c : kCases) {
    for (const int planted : {1, 10}) {
      TempDir dir;
      dir.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT2\r\nCalculator=TI-86\r\n");
      dir.Write("src.86g", PaddedSavedFile("NEW"));
      dir.Write("victim", "precious");
      // The virtual memory gets a well-formed file because the run loads it; the others are just
      // replaced, so plain text will do.
      if (c.earlier) {
        dir.Write(c.file, c.file == "kavik-vcalc.86g" ? PaddedSavedFile("OLD") : "old");
      }
      // Ten links take .tmp, then .tmp1 to .tmp9, which is every name the program tries; one link
      // takes .tmp alone.
      for (int n = 0; n < planted; ++n) {
        const std::string name = c.file + ".tmp" + (n == 0 ? "" : std::to_string(n));
        ASSERT_EQ(::symlink(dir.PathOf("victim").c_str(), dir.PathOf(name).c_str()), 0);
      }
      const std::string label = std::string(c.what) + ", " + std::to_string(planted) + " planted";
      const BinaryResult run =
          RunBinary(kProgram, c.args, dir.path(),
                    QuietPorts({{"KAVIK_LPT2", "virtual"}, {"KAVIK_LPT1", "none"}}), kTimeoutMs);
      // Checked for both counts: writing through a planted name would have changed this file.
      EXPECT_EQ(dir.Read("victim"), "precious") << label << "\n" << run.out << run.err;
      struct stat info {};
      // With ten links and no earlier file the output may be missing, so it is not looked up.
      // lstat is used because a planted link renamed onto the output would be followed by stat and
      // pass as a regular file.
      if (c.earlier || planted == 1) {
        ASSERT_EQ(::lstat(dir.PathOf(c.file).c_str(), &info), 0) << label;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << label;
      }
      // One name planted: the run takes the next; every name taken: nothing
      // is written.
      if (planted == 1) {
        EXPECT_EQ(run.exit_code, 0) << label << "\n" << run.out << run.err;
        EXPECT_NE(dir.Read(c.file), "old") << label;
      }
    }
  }
}

TEST(HostilePaths, LinkAsTheOutputIsFollowedAndItsFileReplacedWithItsMode) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  std::filesystem::create_directory(dir.PathOf("kept"));
  dir.Write("kept/real.86g", "old");
  // Set by chmod because the umask can clear bits from the mode a file is created with. 0640
  // differs from the 0644 a new file commonly gets, so a lost mode shows.
  ASSERT_EQ(::chmod(dir.PathOf("kept/real.86g").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("kept/real.86g", dir.PathOf("out.86g").c_str()), 0);
  const BinaryResult run =
      RunBinary(kProgram, {"r", "out.86g"}, dir.path(), QuietPorts(), kTimeoutMs);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  struct stat link {};
  ASSERT_EQ(::lstat(dir.PathOf("out.86g").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  struct stat real {};
  ASSERT_EQ(::stat(dir.PathOf("kept/real.86g").c_str(), &real), 0);
  EXPECT_EQ(real.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Read("kept/real.86g").substr(0, 8), "Kavik-86");
  // A temporary could be left beside the link or beside the real file, so both folders are
  // checked; kept must hold real.86g alone.
  EXPECT_EQ(Others(dir, {"kavik-ti.ini", "kavik-vcalc.86g", "out.86g", "kept"}),
            std::vector<std::string>{});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.PathOf("kept")),
                          std::filesystem::directory_iterator()),
            1);
}

// Writes that pass a file size limit (SIGXFSZ ignored, as a shell may leave
// it) fail; the file they would replace keeps every byte.
TEST(HostilePaths, FileSizeLimitKeepsTheEarlierFileByteForByte) {
  // This line is 404 bytes long, so rewriting the whole file must pass the limit of 100 used for
  // the configuration.
  const std::string long_note = "; " + std::string(400, 'n') + "\r\n";
  const std::string ini = "[Kavik-TI]\r\nPort=LPT2\r\n" + long_note +
                          "Calculator=TI-86\r\n\r\n[Host]\r\nLPT1=virtual\r\n";
  static const struct {
    const char* what;
    std::vector<std::string> args;
    std::string file;
    rlim_t limit;
    // A configuration that cannot be saved does not fail the run, hence 0 in that row.
    int exit_code;
  } kCases[] = {
      {"s", {"s", "shot.bmp"}, "shot.bmp", 500, 12},
      {"s as PNG", {"s", "shot.png"}, "shot.png", 60, 12},
      {"the configuration, after d -a", {"d", "-a"}, "kavik-ti.ini", 100, 0},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const bool configuration = c.file == "kavik-ti.ini";
    dir.Write("kavik-ti.ini", configuration ? ini : std::string(kIni));
    // There already, so that the run need not write it.
    dir.Write("kavik-vcalc.86g", AsString(vcalc::EncodeGroupFile(vcalc::DemoMemory())));
    // The filler is longer than the limits of 500 and 60, so a file cut short or overwritten in
    // place would differ.
    const std::string earlier = configuration ? ini : std::string(2000, 'e');
    dir.Write(c.file, earlier);
    const rlim_t limit = c.limit;
    // Ignored signals and resource limits both survive exec. With SIGXFSZ ignored, a write past
    // the limit fails with EFBIG; by default the signal would kill the program before it could
    // clean up its temporary.
    const BinaryResult run = RunBinary(kProgram, c.args, dir.path(),
                                       QuietPorts({{"KAVIK_LPT2", "none"}}), kTimeoutMs, [limit] {
                                         ::signal(SIGXFSZ, SIG_IGN);
                                         const rlimit size{limit, limit};
                                         ::setrlimit(RLIMIT_FSIZE, &size);
                                       });
    EXPECT_EQ(run.exit_code, c.exit_code) << c.what << "\n" << run.out << run.err;
    EXPECT_EQ(dir.Read(c.file), earlier) << c.what;
    EXPECT_EQ(dir.Beside(c.file), std::vector<std::string>{}) << c.what;
  }
}

TEST(HostilePaths, ConfigurationRewriteKeepsEveryOtherLineWholeAndANewOneHasNoLeadingBlank) {
  TempDir dir;
  const std::string long_note = "; " + std::string(400, 'n') + "\r\n";
  // The port named here is none in the environment while [Host] makes LPT1 virtual, so d -a moves
  // Port from LPT2 to LPT1. The indented first line and the long note must come through unchanged.
  const std::string before = "  ; indented\n[Kavik-TI]\r\nPort=LPT2\r\n" + long_note +
                             "Calculator=TI-86\r\n\r\n[Host]\r\nLPT1=virtual\r\n";
  dir.Write("kavik-ti.ini", before);
  BinaryResult run = RunBinary(kProgram, {"d", "-a"}, dir.path(),
                               QuietPorts({{"KAVIK_LPT2", "none"}}), kTimeoutMs);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  std::string expected = before;
  // Nine is the length of "Port=LPT2"; the rest of the expected text is the input itself, so the
  // comparison covers its every byte.
  expected.replace(expected.find("Port=LPT2"), 9, "Port=LPT1");
  EXPECT_EQ(dir.Read("kavik-ti.ini"), expected);

  TempDir fresh;
  run = RunBinary(kProgram, {"d", "-a"}, fresh.path(), QuietPorts(), kTimeoutMs);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The first 11 bytes are the 10 of [Kavik-TI] and the CR; a leading blank line would shift them.
  EXPECT_EQ(fresh.Read("kavik-ti.ini").substr(0, 11), "[Kavik-TI]\r");
}

// A run killed with SIGKILL leaves its temporary file; the next run that
// writes the same file clears it, when it is the program's own and no other
// run holds it.
TEST(HostilePaths, TemporariesOfAKilledRunGoWithTheNextWriteOfTheirFile) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kIni);
  // Of the four temporary names this one alone may go: it starts with the program's mark, is a
  // regular file and is not locked. .tmp1 lacks the mark, .tmp2 is locked and .tmp3 is a link.
  dir.Write("out.86g.tmp", "Kavik-86\x1A\x0C\x00 cut short");
  dir.Write("out.86g.tmp1", "notes of the user's");
  dir.Write("out.86g.tmp2", "Kavik-86\x1A\x0C\x00 held by a run");
  // Starts with the mark too, so a check that read through the link would take .tmp3 for the
  // program's own.
  dir.Write("victim", "Kavik-86 precious");
  ASSERT_EQ(::symlink(dir.PathOf("victim").c_str(), dir.PathOf("out.86g.tmp3").c_str()), 0);
  const int held = ::open(dir.PathOf("out.86g.tmp2").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // The lock belongs to this open of the file, so a lock tried through the program's own open
  // conflicts with it. It must last until the run has ended; closing earlier would make .tmp2 look
  // abandoned.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const BinaryResult run =
      RunBinary(kProgram, {"r", "out.86g"}, dir.path(), QuietPorts(), kTimeoutMs);
  ::close(held);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(dir.Beside("out.86g"),
            (std::vector<std::string>{"out.86g.tmp1", "out.86g.tmp2", "out.86g.tmp3"}));
  EXPECT_EQ(dir.Read("victim"), "Kavik-86 precious");
  EXPECT_EQ(dir.Read("out.86g").substr(0, 8), "Kavik-86");
}

}  // namespace
