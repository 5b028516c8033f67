// The built kavik-vcalc as link software meets it: the built kavik-ti over
// the pseudo-terminal it opens, raw bytes on a tty given with --line, --once,
// the signals that end it, and the ways it refuses to start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "machine/host/console/cp437.h"
#include "platform/version.h"
#include "support/temp_dir.h"
#include "vcalc/memory_file.h"
#include "vcalc/two_wire_pc.h"
#include "vcalc/virtual_ti86.h"
#include "vcalc/wire_log.h"

namespace testing_support {
namespace {

const std::string kVcalc = KAVIK_VCALC_BINARY;
// The port is COM1, so the KAVIK_COM1 setting decides which line a run of kavik-ti talks to.
const char kComIni[] = "[Kavik-TI]\r\nPort=COM1\r\nCalculator=TI-86\r\n";
// An upper bound: the waits below return as soon as what they wait for has come.
constexpr int kTimeoutMs = 20'000;

// The other ports are set to "none", so that a run has just the one line given here. The extra
// settings go in last and win over these.
EnvSettings PortsWithCom1(const std::string& com1, EnvSettings extra = {}) {
  EnvSettings env = {{"KAVIK_COM1", com1},   {"KAVIK_COM2", "none"}, {"KAVIK_COM3", "none"},
                     {"KAVIK_COM4", "none"}, {"KAVIK_LPT1", "none"}, {"KAVIK_LPT2", "none"},
                     {"KAVIK_LPT3", "none"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

// kavik-vcalc running in the background, its output gathered as it comes.
class VcalcProcess {
 public:
  // keys: its standard input is a pipe for PressEnter, not /dev/null.
  VcalcProcess(const std::vector<std::string>& args, const std::string& dir, bool keys = false) {
    // Starts the program and blocks until its first line is out. If a pipe cannot be made the
    // constructor returns early with no process and an empty line_name(), which the tests check
    // before they go on.
    int out_pipe[2];
    int err_pipe[2];
    // Without keys both stay -1, and so does in_fd_, which the destructor then leaves alone.
    int in_pipe[2] = {-1, -1};
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return;
    if (keys && ::pipe(in_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(keys ? in_pipe[0] : ::open("/dev/null", O_RDONLY), 0);
      // A child that kept its own copy of the write end could not see the end of its standard
      // input.
      if (keys) ::close(in_pipe[1]);
      ::dup2(out_pipe[1], 1);
      ::dup2(err_pipe[1], 2);
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      ExecChild(kVcalc, args, dir, {});
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (keys) ::close(in_pipe[0]);
    // Held open until the destructor, so the program does not meet the end of its input while a
    // test runs.
    in_fd_ = in_pipe[1];
    // The parent has closed its write ends above: once the program is gone, a read returns 0 and
    // Gather knows the pipe has ended. The read ends are made non-blocking because Gather reads
    // both, whichever of them has data.
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    // The first line names the tty: "kavik-vcalc: TI-86 on /dev/pts/5" yields "/dev/pts/5". A
    // program that refuses to start ends both pipes, so the wait is over early and the name stays
    // empty.
    if (WaitForOut("\n")) {
      const std::string first = out_.substr(0, out_.find('\n'));
      const std::string prefix = "kavik-vcalc: TI-86 on ";
      if (first.starts_with(prefix)) line_name_ = first.substr(prefix.size());
    }
  }
  // A failed assertion leaves a test before Finish is reached; the program is then killed and
  // reaped here. After Finish the process id may belong to another process, so exited_ keeps it
  // from being signalled.
  ~VcalcProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
    if (in_fd_ >= 0) ::close(in_fd_);
  }

  // Needs keys = true in the constructor; otherwise there is no pipe to write to and the assertion
  // fails.
  void PressEnter() { ASSERT_EQ(::write(in_fd_, "\n", 1), 1); }

  // The tty its first line named; empty when it did not start.
  const std::string& line_name() const { return line_name_; }
  const std::string& out() const { return out_; }

  // Searches everything printed so far, so text that came before the call counts at once. It gives
  // up at the deadline or when both pipes have ended. The pass that finds a pipe's end reads no
  // text from it, so nothing that arrived is left unsearched.
  bool WaitForOut(const std::string& text, int timeout_ms = kTimeoutMs) {
    const std::int64_t deadline = NowMs() + timeout_ms;
    while (out_.find(text) == std::string::npos) {
      if (NowMs() > deadline || !Gather(20)) return false;
    }
    return true;
  }

  // Sends the signal (0: none, it ends by itself) and waits for the end.
  BinaryResult Finish(int signal, int timeout_ms = kTimeoutMs) {
    BinaryResult result;
    if (signal != 0) ::kill(pid_, signal);
    const std::int64_t deadline = NowMs() + timeout_ms;
    int status = 0;
    // Waits by polling and empties the pipes in between: with a blocking wait, a program that
    // fills a pipe would hang on its write and never end.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (NowMs() > deadline) {
        // The killed program is still reaped, so that the status handed on below is a real one and
        // no zombie is left.
        result.timed_out = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      // Serves as the pause of this loop too: poll skips negative descriptors but still waits its
      // 20 ms when both pipes have ended.
      Gather(20);
    }
    exited_ = true;
    // The last output may still be in the pipes after the process has ended; this reads on until
    // both report their end.
    while (Gather(0)) {
    }
    // The qualified name is needed, since plain Finish means this member here.
    testing_support::Finish(pid_, status, &result);
    // The output from the start on, first line included, which is why the tests that match it
    // whole begin with that line.
    result.out = out_;
    result.err = err_;
    return result;
  }

 private:
  // False once both pipes have ended.
  bool Gather(int wait_ms) {
    // A closed pipe is -1 here, and poll passes over it. What poll reports is not looked at: both
    // pipes are tried, and a read that finds nothing returns -1 and leaves its pipe open for the
    // next pass.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    ::poll(fds, 2, wait_ms);
    int* ends[2] = {&out_fd_, &err_fd_};
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
      if (*ends[i] < 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(*ends[i], buffer, sizeof buffer);
      if (got > 0) sinks[i]->append(buffer, static_cast<std::size_t>(got));
      // Zero bytes mean the other end is closed. The -1 stops later passes and the destructor from
      // using a descriptor number that may have been given out again.
      if (got == 0) {
        ::close(*ends[i]);
        *ends[i] = -1;
      }
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
  }

  // Stays -1 when no process was started, and the destructor then signals nothing.
  pid_t pid_ = -1;
  bool exited_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int in_fd_ = -1;
  std::string out_;
  std::string err_;
  std::string line_name_;
};

// Run times and transfer rates differ between two runs; nothing else may.
std::string WithoutTimes(const std::string& text) {
  // Both 0:07 and 12:34 become m:ss, so runs of different length compare equal; the rest of the
  // text must match as it is.
  return std::regex_replace(text, std::regex(R"(\d+:\d\d)"), "m:ss");
}

// The bytes of a group file with this one variable, as a string that TempDir::Write takes.
std::string GroupFileWith(const vcalc::Variable& variable) {
  vcalc::Memory memory;
  memory.Store(variable);
  const std::vector<std::uint8_t> bytes = vcalc::EncodeGroupFile(memory);
  return {bytes.begin(), bytes.end()};
}

// Ten data bytes and a name of three letters: the "10 bytes" in the expected logs and the 10 and 3
// in the headers below come from here.
const vcalc::Variable kNewReal{
    "NEW", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97}};

TEST(VcalcBinaryTest, KavikTiOverItsPtyPathGetsWhatTheInProcessCalculatorGives) {
  TempDir over_pty;
  TempDir in_process;
  // Two folders with the same files, one for each way to the calculator. Each calculator keeps its
  // kavik-vcalc.86g in its own folder, so neither run sees the other's memory.
  for (const TempDir* dir : {&over_pty, &in_process}) {
    dir->Write("kavik-ti.ini", kComIni);
    dir->Write("new.86g", GroupFileWith(kNewReal));
  }
  VcalcProcess vcalc({}, over_pty.path());
  ASSERT_TRUE(vcalc.line_name().starts_with("/dev/pts/")) << vcalc.out();

  // The order counts: the directory is listed before NEW is sent, so the log below has 11
  // variables, and the sent variable must then still be in the memory at the end.
  const std::vector<std::vector<std::string>> kCommands = {
      {"d"}, {"r", "got.86g", "=A", "=GREET", "=PIC1"}, {"x", "new.86g"}, {"s", "shot.bmp"}};
  for (const std::vector<std::string>& command : kCommands) {
    SCOPED_TRACE(command[0]);
    const BinaryResult got =
        RunBinary(KAVIK_TI_BINARY, command, over_pty.path(), PortsWithCom1(vcalc.line_name()));
    const BinaryResult want =
        RunBinary(KAVIK_TI_BINARY, command, in_process.path(),
                  PortsWithCom1("virtual", {{"KAVIK_VIRTUALPACE", "instant"}}));
    ASSERT_FALSE(got.timed_out) << got.out;
    EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
    // The run on the in-process calculator is the yardstick: exit code, both outputs and, further
    // down, the received files have to agree.
    EXPECT_EQ(got.exit_code, want.exit_code);
    EXPECT_EQ(WithoutTimes(got.out), WithoutTimes(want.out));
    EXPECT_EQ(got.err, want.err);
  }
  // kavik-ti takes the tty exclusively while it runs; the pseudo-terminal
  // outlives it, and must be free for the next program.
  const int tty = ::open(vcalc.line_name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  // Starts at -1 so that a failed query cannot pass for "not exclusive".
  int exclusive = -1;
  EXPECT_EQ(::ioctl(tty, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(tty);
  for (const char* file : {"got.86g", "shot.bmp"}) {
    // Asked first, so that a file missing on both sides cannot pass as equal.
    ASSERT_TRUE(over_pty.Exists(file)) << file;
    EXPECT_EQ(over_pty.Read(file), in_process.Read(file)) << file;
  }

  const BinaryResult end = vcalc.Finish(SIGHUP);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_EQ(end.err, "");
  // The leading line break ties the text to the start of a log line. These four lines follow the
  // four commands run above.
  EXPECT_NE(end.out.find("\ndirectory: 11 variables, "), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("\nrequest of PIC1: sent, 1010 bytes\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("\nNEW received, 10 bytes\n"), std::string::npos) << end.out;
  EXPECT_NE(end.out.find("\nscreen: sent\n"), std::string::npos) << end.out;
  // Both calculators keep the same memory, NEW included.
  EXPECT_EQ(over_pty.Read("kavik-vcalc.86g"), in_process.Read("kavik-vcalc.86g"));
  vcalc::Memory kept;
  ASSERT_TRUE(vcalc::LoadMemory(over_pty.PathOf("kavik-vcalc.86g"), &kept));
  ASSERT_NE(kept.Find("NEW"), nullptr);
  EXPECT_EQ(*kept.Find("NEW"), kNewReal);
}

// The in-process counterpart of kavik-vcalc's --action: the same action text goes in through an
// environment setting.
EnvSettings InProcessWithAction(const std::string& action) {
  return PortsWithCom1("virtual",
                       {{"KAVIK_VIRTUALPACE", "instant"}, {"KAVIK_VIRTUALACTION", action}});
}

TEST(VcalcBinaryTest, KavikTiGetsTheBackupItsUserSendsOverThePty) {
  TempDir over_pty;
  TempDir in_process;
  for (const TempDir* dir : {&over_pty, &in_process}) dir->Write("kavik-ti.ini", kComIni);
  // With --once the program has to end by itself after the backup, so Finish(0) below sends no
  // signal and a time-out means it did not.
  VcalcProcess vcalc({"--action", "send-backup", "--once"}, over_pty.path());
  ASSERT_TRUE(vcalc.line_name().starts_with("/dev/pts/")) << vcalc.out();
  const BinaryResult got = RunBinary(KAVIK_TI_BINARY, {"b", "mine.86b"}, over_pty.path(),
                                     PortsWithCom1(vcalc.line_name()));
  const BinaryResult want = RunBinary(KAVIK_TI_BINARY, {"b", "mine.86b"}, in_process.path(),
                                      InProcessWithAction("send-backup"));
  ASSERT_FALSE(got.timed_out) << got.out;
  EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
  EXPECT_EQ(WithoutTimes(got.out), WithoutTimes(want.out));
  ASSERT_TRUE(over_pty.Exists("mine.86b"));
  EXPECT_EQ(over_pty.Read("mine.86b"), in_process.Read("mine.86b"));
  const BinaryResult end = vcalc.Finish(0);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  // The whole output has to match, so any further log line fails the test. Just the pty number and
  // the byte count are left open.
  EXPECT_TRUE(std::regex_match(end.out, std::regex("kavik-vcalc: TI-86 on /dev/pts/\\d+\n"
                                                   "backup: sent, \\d+ bytes in 3 parts\n")))
      << end.out;
}

TEST(VcalcBinaryTest, KavikTiRestoresABackupOverThePtyUnlessTheUserRefusesIt) {
  TempDir over_pty;
  TempDir in_process;
  for (const TempDir* dir : {&over_pty, &in_process}) dir->Write("kavik-ti.ini", kComIni);
  const BinaryResult made = RunBinary(KAVIK_TI_BINARY, {"b", "mine.86b"}, in_process.path(),
                                      InProcessWithAction("send-backup"));
  ASSERT_EQ(made.exit_code, 0) << made.out;
  // Both sides restore the same file, made from the in-process calculator, so a difference
  // afterwards comes from the restore and not from the backup.
  over_pty.Write("mine.86b", in_process.Read("mine.86b"));

  // A memory changed since: a refused restore leaves it, an accepted one
  // puts the backup's back. (x lists the calculator first: no --once.)
  const std::string changed = GroupFileWith(kNewReal);
  over_pty.Write("kavik-vcalc.86g", changed);
  in_process.Write("kavik-vcalc.86g", changed);
  // Refusal comes first on purpose. It leaves the changed memory in place, so the second round
  // starts from the same single variable and shows the accepted restore replacing it.
  const struct {
    std::vector<std::string> args;
    std::string action;
    int exit_code;
    std::string line;
  } kRestores[] = {
      {{"--action", "refuse-backup"}, "refuse-backup", 30, "restore refused\n"},
      {{}, "none", 0, "backup received: memory replaced\n"},
  };
  for (const auto& c : kRestores) {
    SCOPED_TRACE(c.action);
    VcalcProcess vcalc(c.args, over_pty.path());
    ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
    const BinaryResult got = RunBinary(KAVIK_TI_BINARY, {"x", "mine.86b"}, over_pty.path(),
                                       PortsWithCom1(vcalc.line_name()));
    const BinaryResult want = RunBinary(KAVIK_TI_BINARY, {"x", "mine.86b"}, in_process.path(),
                                        InProcessWithAction(c.action));
    ASSERT_FALSE(got.timed_out) << got.out;
    EXPECT_EQ(got.exit_code, c.exit_code) << got.out << got.err;
    EXPECT_EQ(want.exit_code, c.exit_code);
    EXPECT_EQ(WithoutTimes(got.out), WithoutTimes(want.out));
    // kavik-ti may end before the calculator has written its log line; a signal sent too early
    // could cut the line off.
    EXPECT_TRUE(vcalc.WaitForOut("\n" + c.line)) << vcalc.out();
    const BinaryResult end = vcalc.Finish(SIGTERM);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    // The expected line goes into the pattern unescaped, which works because neither of the two
    // holds a character special to regular expressions.
    EXPECT_TRUE(std::regex_match(end.out, std::regex("kavik-vcalc: TI-86 on /dev/pts/\\d+\n"
                                                     "directory: 1 variables, \\d+ bytes free\n" +
                                                     c.line)))
        << end.out;
    if (c.exit_code != 0) {
      // Compared byte by byte with what was written before: a refused restore must not touch the
      // file.
      EXPECT_EQ(over_pty.Read("kavik-vcalc.86g"), changed);
    }
  }
  EXPECT_EQ(over_pty.Read("kavik-vcalc.86g"), in_process.Read("kavik-vcalc.86g"));
  vcalc::Memory kept;
  ASSERT_TRUE(vcalc::LoadMemory(over_pty.PathOf("kavik-vcalc.86g"), &kept));
  // The backup was made from the demo variables, so after the accepted restore these are back and
  // NEW is gone.
  EXPECT_TRUE(kept.SameVariables(vcalc::DemoMemory()));
}

TEST(VcalcBinaryTest, VariablesSentFromItsLinkMenuReachKavikTiB) {
  TempDir over_pty;
  TempDir in_process;
  for (const TempDir* dir : {&over_pty, &in_process}) dir->Write("kavik-ti.ini", kComIni);
  VcalcProcess vcalc({"--action", "send:A,B", "--once"}, over_pty.path());
  ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
  const BinaryResult got = RunBinary(KAVIK_TI_BINARY, {"b", "sent.86g"}, over_pty.path(),
                                     PortsWithCom1(vcalc.line_name()));
  const BinaryResult want = RunBinary(KAVIK_TI_BINARY, {"b", "sent.86g"}, in_process.path(),
                                      InProcessWithAction("send:A,B"));
  ASSERT_FALSE(got.timed_out) << got.out;
  EXPECT_EQ(got.exit_code, 0) << got.out << got.err;
  EXPECT_EQ(WithoutTimes(got.out), WithoutTimes(want.out));
  ASSERT_TRUE(over_pty.Exists("sent.86g"));
  EXPECT_EQ(over_pty.Read("sent.86g"), in_process.Read("sent.86g"));
  // --once waits for the whole send, not its first variable.
  const BinaryResult end = vcalc.Finish(0);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  // Exact text, with the variables in the order given to --action and nothing logged besides them.
  EXPECT_EQ(end.out, "kavik-vcalc: TI-86 on " + vcalc.line_name() +
                         "\n"
                         "A sent (calculator's LINK menu)\n"
                         "B sent (calculator's LINK menu)\n");
}

TEST(VcalcBinaryTest, SendStartedWithNobodyListeningLeavesNothingOnTheLine) {
  TempDir dir;
  VcalcProcess vcalc({"--action", "send-backup"}, dir.path(), /*keys=*/true);
  ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
  vcalc.PressEnter();
  // Nobody reads or answers on the tty, so the send has to give up by itself. The test waits for
  // that message, because the line can be judged only after the send is over.
  ASSERT_TRUE(vcalc.WaitForOut("\nerror: backup broken off: the other side stopped answering\n"))
      << vcalc.out();
  const int tty = ::open(vcalc.line_name().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  // FIONREAD on the tty side counts the bytes the next program to open it would read. The -1
  // cannot be mistaken for an empty line.
  int waiting = -1;
  EXPECT_EQ(::ioctl(tty, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 0) << "no stale backup header for the next link software";
  ::close(tty);
  EXPECT_EQ(vcalc.Finish(SIGTERM).exit_code, 0);
}

// The test is the other side: raw bytes on a pseudo-terminal's master side.
class VcalcLineTest : public ::testing::Test {
 protected:
  // The test keeps the tty side open as well: its settings can be read back after the program has
  // closed it, and reads on the master side do not fail for want of an open tty. The settings are
  // noted before any program starts.
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_name_ = name;
    ::tcgetattr(slave_, &before_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }

  // Takes hex bytes with spaces, such as "06 68 00 00", and sends them in one write; a partial
  // write fails the test.
  void Send(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(vcalc::ParseHex(hex, &bytes)) << hex;
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Exactly count bytes, or what came before the time-out.
  std::string Receive(std::size_t count) {
    // Reads byte by byte and stops at count, so bytes of a later answer stay for the next call.
    // After a time-out the shorter text is returned, and the comparison then shows how far the
    // answer got.
    std::vector<std::uint8_t> bytes;
    const std::int64_t deadline = NowMs() + kTimeoutMs;
    while (bytes.size() < count && NowMs() < deadline) {
      pollfd fd{master_, POLLIN, 0};
      ::poll(&fd, 1, 20);
      std::uint8_t value = 0;
      if (::read(master_, &value, 1) == 1) bytes.push_back(value);
    }
    return vcalc::ToHex(bytes);
  }

  TempDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  termios before_{};
};

TEST_F(VcalcLineTest, AnswersInTheOrderTheOtherSideAsksThenSavesOnSigterm) {
  using vcalc_test::PacketHex;
  VcalcProcess vcalc({"--line", slave_name_, "--memory", "calc.86g"}, dir_.path());
  ASSERT_EQ(vcalc.line_name(), slave_name_) << vcalc.out();

  // Asked twice, to show that the first answer leaves the calculator waiting for requests again.
  for (int i = 0; i < 2; ++i) {
    Send("06 68 00 00");
    EXPECT_EQ(Receive(4), "86 56 00 00");
  }
  // Free memory alone (a directory ended after the free memory): the
  // calculator is back at waiting and answers the next requests.
  Send("06 A2 05 00 00 00 15 01 00 16 00");
  // The request's data 00 00 15 01 00 add up to 16, its checksum 16 00. The 13 bytes back are a
  // 4-byte acknowledgement repeating the length 05 00, then 4 bytes of header, 3 of data and 2 of
  // checksum.
  EXPECT_TRUE(vcalc::HexMatches(Receive(13), "86 56 05 00 86 15 03 00 xx xx xx xx xx"));
  Send("06 56 00 00");
  // Once the free memory is acknowledged the first variable follows unasked: 4 bytes of header, 12
  // of data with the name padded to eight characters, and 2 of checksum make 18.
  EXPECT_EQ(Receive(18),
            PacketHex(0x86, 0x06, {10, 0, 0, 1, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' '}));
  Send("06 92 00 00");
  Send("06 68 00 00");
  // The next four bytes are the answer to the second packet, so the 92 that ended the directory
  // was not answered.
  EXPECT_EQ(Receive(4), "86 56 00 00");
  // A name that does not exist.
  Send(PacketHex(0x06, 0xA2, {0, 0, 0x1E, 4, 'N', 'O', 'P', 'E', 0, 0, 0, 0}));
  // The acknowledgement with length 0C 00, for the 12 data bytes sent, and then a refusal: one
  // data byte 01 and its checksum 01 00.
  EXPECT_EQ(Receive(11), "86 56 0C 00 86 36 01 00 01 01 00");
  Send("06 56 00 00");
  // A send.
  std::vector<std::uint8_t> header{10, 0, 0, 3, 'N', 'E', 'W', ' ', ' ', ' ', ' ', ' '};
  Send(PacketHex(0x06, 0xC9, header));
  // Two packets of four bytes: the acknowledgement of the header and the go-ahead for the data,
  // which is acknowledged in turn before the data go out.
  EXPECT_EQ(Receive(8), "86 56 0C 00 86 09 00 00");
  Send("06 56 00 00");
  Send(PacketHex(0x06, 0x15, kNewReal.data));
  // 0A 00 repeats the ten data bytes received.
  EXPECT_EQ(Receive(4), "86 56 0A 00");
  Send("06 92 00 00");
  // The line shows that the variable has been taken in; without this wait the signal could arrive
  // in the middle of the exchange.
  ASSERT_TRUE(vcalc.WaitForOut("NEW received")) << vcalc.out();

  const BinaryResult end = vcalc.Finish(SIGTERM);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  // The whole log: the two ready checks leave no line, and the directory broken off after the free
  // memory counts as a free memory query.
  EXPECT_EQ(end.out, "kavik-vcalc: TI-86 on " + slave_name_ +
                         "\n"
                         "free memory: 96931 bytes\n"
                         "request of NOPE: no such variable\n"
                         "NEW received, 10 bytes\n");
  vcalc::Memory kept;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("calc.86g"), &kept));
  ASSERT_NE(kept.Find("NEW"), nullptr);
  EXPECT_EQ(*kept.Find("NEW"), kNewReal);
  // The demo variables and NEW, so the send added one and lost none.
  EXPECT_EQ(kept.variables().size(), vcalc::DemoMemory().variables().size() + 1);
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag) << "the tty's settings are put back";
  EXPECT_EQ(after.c_cflag, before_.c_cflag);
}

TEST_F(VcalcLineTest, EnterStartsTheSendFromTheLinkMenuAndTheOtherSideMaySkipIt) {
  using vcalc_test::PacketHex;
  VcalcProcess vcalc({"--line", slave_name_, "--action", "send:A"}, dir_.path(), /*keys=*/true);
  ASSERT_EQ(vcalc.line_name(), slave_name_) << vcalc.out();
  vcalc.PressEnter();
  // Eleven bytes, for the name is not padded here: 4 of header, 5 of data and 2 of checksum. The
  // directory entry for the same variable has 12 data bytes.
  EXPECT_EQ(Receive(11), PacketHex(0x86, 0x06, {10, 0, 0, 1, 'A'}));
  Send("06 56 00 00");
  Send("06 36 01 00 02 02 00");
  // The skip, data byte 02, is acknowledged with its length 01 00. A was the one variable to send,
  // so the end of the transmission follows at once.
  EXPECT_EQ(Receive(8), "86 56 01 00 86 92 00 00");
  Send("06 56 00 00");
  ASSERT_TRUE(vcalc.WaitForOut("A skipped")) << vcalc.out();
  const BinaryResult end = vcalc.Finish(SIGTERM);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_EQ(end.out, "kavik-vcalc: TI-86 on " + slave_name_ +
                         "\nA skipped by the other side (calculator's LINK menu)\n");
}

TEST_F(VcalcLineTest, FaultPlanChangesItsAnswers) {
  VcalcProcess vcalc({"--line", slave_name_, "--fault", "notready,machine-id:85"}, dir_.path());
  ASSERT_EQ(vcalc.line_name(), slave_name_) << vcalc.out();
  Send("06 68 00 00");
  // Without faults the answer is 86 56 00 00, as in the tests above. The machine id fault changes
  // the first byte to 85, the other the last byte to 01.
  EXPECT_EQ(Receive(4), "85 56 00 01");
  EXPECT_EQ(vcalc.Finish(SIGINT).exit_code, 0);
}

TEST_F(VcalcLineTest, MemoryThatCannotBeSavedEndsItWith255InsteadOfTheAck) {
  using vcalc_test::PacketHex;
  // The program creates its memory file in this folder at the start; the unlink below asserts that
  // it did.
  ASSERT_EQ(::mkdir(dir_.PathOf("sub").c_str(), 0755), 0);
  VcalcProcess vcalc({"--line", slave_name_, "--memory", "sub/calc.86g"}, dir_.path());
  ASSERT_EQ(vcalc.line_name(), slave_name_) << vcalc.out();
  // The folder goes away under it.
  ASSERT_EQ(::unlink(dir_.PathOf("sub/calc.86g").c_str()), 0);
  ASSERT_EQ(::rmdir(dir_.PathOf("sub").c_str()), 0);
  Send(PacketHex(0x06, 0xC9, {10, 0, 0, 3, 'N', 'E', 'W', ' ', ' ', ' ', ' ', ' '}));
  // The header is still accepted as usual: the missing folder shows up when the received data are
  // to be saved.
  EXPECT_EQ(Receive(8), "86 56 0C 00 86 09 00 00");
  Send("06 56 00 00");
  Send(PacketHex(0x06, 0x15, kNewReal.data));
  // No signal is sent; the failed save has to end the program by itself.
  const BinaryResult end = vcalc.Finish(0);
  EXPECT_EQ(end.exit_code, 255);
  EXPECT_EQ(end.err,
            "kavik-vcalc: cannot save the virtual TI-86's memory to sub/calc.86g: No such file or "
            "directory\n");
  // Counts what the program has sent and the test has not yet read. The earlier answers were read
  // in full, so anything left would be an acknowledgement of the data.
  int waiting = 0;
  ::ioctl(master_, FIONREAD, &waiting);
  EXPECT_EQ(waiting, 0) << "no ACK for data that was not kept";
}

TEST(VcalcBinaryTest, OnceEndsAfterTheFirstExchangeTheOtherSideCompletes) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kComIni);
  VcalcProcess vcalc({"--once"}, dir.path());
  ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
  const BinaryResult listed =
      RunBinary(KAVIK_TI_BINARY, {"d"}, dir.path(), PortsWithCom1(vcalc.line_name()));
  EXPECT_EQ(listed.exit_code, 0) << listed.out;
  // One directory listing is a whole exchange, so the program should be ending without a signal.
  const BinaryResult end = vcalc.Finish(0);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_TRUE(std::regex_match(end.out, std::regex("kavik-vcalc: TI-86 on /dev/pts/\\d+\n"
                                                   "directory: 11 variables, \\d+ bytes free\n")))
      << end.out;
}

TEST(VcalcBinaryTest, EachStopSignalEndsItWithZeroAndTheMemoryKept) {
  // A new folder for every signal, so that a memory file left by an earlier round cannot satisfy
  // the check.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    VcalcProcess vcalc({"--memory", "m.86g"}, dir.path());
    ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
    const BinaryResult end = vcalc.Finish(signal);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    vcalc::Memory kept;
    ASSERT_TRUE(vcalc::LoadMemory(dir.PathOf("m.86g"), &kept));
    // Nothing was exchanged, so the file must hold the demo memory the program started with.
    EXPECT_TRUE(kept.SameVariables(vcalc::DemoMemory()));
  }
}

TEST(VcalcBinaryTest, WhatItCannotUseEndsItWith255AndAMessage) {
  TempDir dir;
  dir.Write("bad.86g", "not a group file");
  dir.Write("plain.txt", "not a tty");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"--memory", "no/such/dir/calc.86g"},
       "kavik-vcalc: cannot create the virtual TI-86's memory file no/such/dir/calc.86g: No such "
       "file or directory\n"},
      {{"--memory", "bad.86g"},
       "kavik-vcalc: cannot load the virtual TI-86's memory from bad.86g: not a valid TI-86 group "
       "file; move it away to start again from the demo memory\n"},
      {{"--line", "/dev/no-such-tty"},
       "kavik-vcalc: cannot open /dev/no-such-tty for --line: No such file or directory; there is "
       "no such device (is the USB-serial adapter plugged in?)\n"},
      {{"--line", "plain.txt"},
       "kavik-vcalc: cannot set up plain.txt for --line: Inappropriate ioctl for device; it is "
       "not a serial port (use /dev/ttyS0, /dev/ttyUSB0 ...)\n"},
      {{"--fault", "sideways"}, "kavik-vcalc: --fault sideways: "},
      {{"--action", "dance"},
       "kavik-vcalc: --action dance: unknown action \"dance\" (send-backup, send:NAME,NAME..., "
       "send-all or refuse-backup) (see kavik-vcalc --help)\n"},
      {{"--action", "send:"},
       "kavik-vcalc: --action send:: send: needs names of 1 to 8 characters separated by commas "
       "(see kavik-vcalc --help)\n"},
      {{"--memory"}, "kavik-vcalc: --memory needs a value (kavik-vcalc --help)\n"},
      {{"--colour"}, "kavik-vcalc: unknown option --colour (kavik-vcalc --help lists them)\n"},
  };
  for (const auto& c : kCases) {
    // The last two cases have one argument, so the second is looked at only when it is there.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const BinaryResult got = RunBinary(kVcalc, c.args, dir.path(), {}, kTimeoutMs);
    EXPECT_EQ(got.exit_code, 255);
    // Nothing on standard output: the refusal comes before a line is announced, so no link
    // software could be led to a tty that is not served.
    EXPECT_EQ(got.out, "");
    // Compares the start of the message, as long as the expected text. The --fault case gives just
    // its beginning and leaves the explanation open.
    EXPECT_EQ(got.err.substr(0, c.message.size()), c.message);
  }
  // The refused file must not be replaced by a new demo memory.
  EXPECT_EQ(dir.Read("bad.86g"), "not a group file");

  // A memory file it may read but not write (root may write anything).
  if (::geteuid() != 0) {
    const std::vector<std::uint8_t> demo = vcalc::EncodeGroupFile(vcalc::DemoMemory());
    dir.Write("ro.86g", std::string(demo.begin(), demo.end()));
    ::chmod(dir.PathOf("ro.86g").c_str(), 0444);
    // The contents are valid, so reading succeeds; the program must still refuse at the start
    // instead of failing at its first save.
    const BinaryResult got = RunBinary(kVcalc, {"--memory", "ro.86g"}, dir.path(), {}, kTimeoutMs);
    EXPECT_EQ(got.exit_code, 255);
    EXPECT_EQ(got.err,
              "kavik-vcalc: cannot write the virtual TI-86's memory file ro.86g: Permission "
              "denied\n");
  }
}

// One program at a time on a memory file: a second kavik-vcalc and kavik-ti
// are each refused with their line, also after a save has put a new file in
// its place, and no variable is lost.
TEST(VcalcBinaryTest, OneMemoryFileServesOneProgramAtATime) {
  TempDir dir;
  dir.Write("kavik-ti.ini", kComIni);
  dir.Write("new.86g", GroupFileWith(kNewReal));
  vcalc::Variable other = kNewReal;
  other.name = "OTHER";
  dir.Write("other.86g", GroupFileWith(other));
  VcalcProcess vcalc({"--memory", "calc.86g"}, dir.path());
  ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
  // The in-process calculator of kavik-ti is pointed at the file that the running kavik-vcalc
  // holds.
  const EnvSettings in_process = PortsWithCom1(
      "virtual", {{"KAVIK_VIRTUALPACE", "instant"}, {"KAVIK_VIRTUALMEMORY", "calc.86g"}});
  // Both programs say the same; only the name in front differs.
  const std::string held =
      "the virtual TI-86's memory file calc.86g is held by another program (another run on the "
      "same virtual calculator); try again when it has ended\n";
  // Called before and after a save. The first command would just start a calculator, the second
  // would store OTHER, so a hold that failed would also show in the variables counted at the end.
  const auto expect_refused = [&] {
    const BinaryResult second =
        RunBinary(kVcalc, {"--memory", "calc.86g"}, dir.path(), {}, kTimeoutMs);
    EXPECT_EQ(second.exit_code, 255);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "kavik-vcalc: " + held);
    const BinaryResult program =
        RunBinary(KAVIK_TI_BINARY, {"x", "other.86g"}, dir.path(), in_process);
    EXPECT_EQ(program.exit_code, 255) << program.out;
    // Compared at the end of the text, since kavik-ti may have written other lines first.
    EXPECT_TRUE(program.err.ends_with("kavik-ti: " + held)) << program.err;
  };
  expect_refused();

  // Through the calculator that holds it, NEW is saved into a new file.
  const BinaryResult sent =
      RunBinary(KAVIK_TI_BINARY, {"x", "new.86g"}, dir.path(), PortsWithCom1(vcalc.line_name()));
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  ASSERT_TRUE(vcalc.WaitForOut("NEW received")) << vcalc.out();
  // The save has put a new file under the name, so a hold on the old one alone would no longer
  // keep others out.
  expect_refused();

  const BinaryResult end = vcalc.Finish(SIGTERM);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  vcalc::Memory kept;
  ASSERT_TRUE(vcalc::LoadMemory(dir.PathOf("calc.86g"), &kept));
  EXPECT_NE(kept.Find("NEW"), nullptr);
  EXPECT_EQ(kept.Find("OTHER"), nullptr);
  // NEW came in through the calculator that holds the file; OTHER was refused twice and must not
  // be there.
  EXPECT_EQ(kept.variables().size(), vcalc::DemoMemory().variables().size() + 1);
  EXPECT_FALSE(dir.Exists("calc.86g.tmp"));

  // Let go at its end: the next program takes the file and finds NEW there.
  const BinaryResult after = RunBinary(KAVIK_TI_BINARY, {"x", "other.86g"}, dir.path(), in_process);
  // The same command that was refused before now succeeds, and adds OTHER next to NEW.
  EXPECT_EQ(after.exit_code, 0) << after.err;
  ASSERT_TRUE(vcalc::LoadMemory(dir.PathOf("calc.86g"), &kept));
  EXPECT_NE(kept.Find("NEW"), nullptr);
  EXPECT_NE(kept.Find("OTHER"), nullptr);
}

// A memory file that is no file, or too large to be a memory, is refused by
// both programs at their start, never opened for use nor replaced.
TEST(VcalcBinaryTest, MemoryFileThatIsNoMemoryIsRefusedAndLeftAsItWas) {
  TempDir dir;
  dir.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n");
  // Opening a FIFO to read normally waits for a writer, so a program that does so without looking
  // first would hang; the time-out checks below catch that.
  ASSERT_EQ(::mkfifo(dir.PathOf("fifo.86g").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.PathOf("folder.86g").c_str(), 0755), 0);
  // 1048576 + 1 bytes, one more than the limit named in the expected message.
  dir.Write("big.86g", std::string((1 << 20) + 1, 'x'));
  struct Case {
    std::string name;
    std::string says;
  };
  std::vector<Case> cases = {
      {"fifo.86g", "is a FIFO, not a memory file"},
      {"folder.86g", "is a directory, not a memory file"},
      {"big.86g", "is larger than a TI-86's memory can be (1048577 bytes, at most 1048576)"},
  };
  // The zero device's numbers, made here: it reads for ever.
  if (::geteuid() == 0 &&
      ::mknod(dir.PathOf("zero.86g").c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0) {
    // Added only when the device could be made, which takes root; without it the other three cases
    // still run.
    cases.push_back({"zero.86g", "is a character device, not a memory file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {};
    // The entry itself is noted, not what it leads to, to be compared after both programs have
    // run.
    ASSERT_EQ(::lstat(dir.PathOf(c.name).c_str(), &before), 0);
    const std::string line = "the virtual TI-86's memory file " + c.name + " " + c.says;
    const BinaryResult vcalc = RunBinary(kVcalc, {"--memory", c.name}, dir.path(), {}, kTimeoutMs);
    EXPECT_FALSE(vcalc.timed_out);
    EXPECT_EQ(vcalc.exit_code, 255);
    EXPECT_EQ(vcalc.out, "");
    EXPECT_TRUE(vcalc.err.starts_with("kavik-vcalc: " + line)) << vcalc.err;
    const BinaryResult program = RunBinary(KAVIK_TI_BINARY, {"d"}, dir.path(),
                                           QuietPorts({{"KAVIK_VIRTUALMEMORY", c.name}}));
    EXPECT_FALSE(program.timed_out);
    EXPECT_EQ(program.exit_code, 255);
    EXPECT_NE(program.err.find("kavik-ti: " + line), std::string::npos) << program.err;
    struct stat after {};
    ASSERT_EQ(::lstat(dir.PathOf(c.name).c_str(), &after), 0);
    // Another inode would mean that a new file was renamed over the old one, even with the same
    // size and mode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    // A leftover temporary file would show that a save had been started.
    EXPECT_FALSE(dir.Exists(c.name + ".tmp"));
  }
}

// Enter with no send of the user's set up says what would start one.
TEST_F(VcalcLineTest, EnterWithoutAnActionSaysWhatActionDoes) {
  VcalcProcess vcalc({"--line", slave_name_}, dir_.path(), /*keys=*/true);
  ASSERT_EQ(vcalc.line_name(), slave_name_) << vcalc.out();
  vcalc.PressEnter();
  // The hint is waited for first, so that Enter has been handled before the line is used.
  ASSERT_TRUE(vcalc.WaitForOut("--action")) << vcalc.out();
  Send("06 68 00 00");
  // Had Enter sent anything, it would stand in front of this answer in the four bytes read.
  EXPECT_EQ(Receive(4), "86 56 00 00") << "nothing went out on the line for it";
  const BinaryResult end = vcalc.Finish(SIGINT);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  EXPECT_EQ(end.out, "kavik-vcalc: TI-86 on " + slave_name_ +
                         "\nno send to start: Enter starts the send that --action send-backup, "
                         "send:NAME,NAME... or send-all sets up (see kavik-vcalc --help)\n");
}

// The distribution's link libraries ask for free memory alone (a directory
// they end after the free memory): a normal exchange in the log.
TEST(VcalcBinaryTest, FreeMemoryQueryOfTheDistributionsLinkLibraryIsANormalExchange) {
#ifndef KAVIK_TICALCS_PEER
  GTEST_SKIP() << "the distribution's libticalcs2 was not found when this was built";
#else
  TempDir dir;
  VcalcProcess vcalc({}, dir.path());
  ASSERT_FALSE(vcalc.line_name().empty()) << vcalc.out();
  // Under the sanitizers the stand-in comes before their runtime, and the
  // distribution's libraries are not this project's to check for leaks.
  const BinaryResult peer = RunBinary(KAVIK_TICALCS_PEER, {vcalc.line_name()}, dir.path(),
                                      {{"LD_PRELOAD", KAVIK_SERIAL_STANDIN},
                                       {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}},
                                      kTimeoutMs);
  EXPECT_EQ(peer.exit_code, 0) << peer.err;
  EXPECT_TRUE(peer.out.starts_with("free memory: ")) << peer.out;
  // The other program may end before the log line is out, so it is awaited before the signal.
  ASSERT_TRUE(vcalc.WaitForOut("free memory: ")) << vcalc.out();
  const BinaryResult end = vcalc.Finish(SIGTERM);
  EXPECT_EQ(end.exit_code, 0) << end.err;
  // A query broken off after the free memory must be logged as an answer given, with no error line
  // after it.
  EXPECT_EQ(end.out, "kavik-vcalc: TI-86 on " + vcalc.line_name() + "\nfree memory: 96931 bytes\n");
  EXPECT_EQ(end.out.find("error"), std::string::npos);
#endif
}

TEST(VcalcBinaryTest, HelpAndVersion) {
  TempDir dir;
  const BinaryResult help = RunBinary(kVcalc, {"--help"}, dir.path(), {}, kTimeoutMs);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: kavik-vcalc [--line PATH]")) << help.out;
  const BinaryResult version = RunBinary(kVcalc, {"--version"}, dir.path(), {}, kTimeoutMs);
  EXPECT_EQ(version.exit_code, 0);
  // The same version as kavik-ti's, its alpha mark included.
  EXPECT_EQ(version.out, "kavik-vcalc " + machine::Cp437ToUtf8(kVersionText) + "\n");
  // An ordinary start creates this file in the working folder, so its absence shows that both
  // options end the program before the memory is set up.
  EXPECT_FALSE(dir.Exists("kavik-vcalc.86g")) << "asking for help makes no memory file";
}

}  // namespace
}  // namespace testing_support
