// The built kavik-ti on a real tty: COM1 is mapped to one side of a
// pseudo-terminal pair, and the virtual TI-86's GraphLink end answers on the
// other side, inside the test, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/binary_run.h"
#include "host/pty_port_end.h"
#include "host/terminal_restore.h"
#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/serial_line.h"
#include "support/temp_dir.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/memory_file.h"
#include "vcalc/virtual_ti86.h"

namespace testing_support {
namespace {

class SerialBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_name_ = name;
    // No echo or line editing before the program sets the port up itself.
    termios modes{};
    ::tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    cfsetspeed(&modes, B19200);
    ::tcsetattr(slave_, TCSANOW, &modes);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    dir_.Write("kavik-ti.ini", "[Kavik-TI]\r\nPort=COM1\r\nCalculator=TI-86\r\n");
    port_end_ = std::make_unique<PtyPortEnd>(master_);
    calc_ = std::make_unique<vcalc::VirtualTi86>(port_end_->clock());
    calc_->memory() = vcalc::DemoMemory();
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }

  // Runs the program while the calculator answers on the master side.
  BinaryResult Run(const std::vector<std::string>& args) {
    vcalc::GraphLinkEnd line(calc_->engine());
    line.Connect(port_end_.get());
    line.SetModemControl(true, true);  // a pty has no modem lines to power it
    const EnvSettings env = NoPorts({{"KAVIK_COM1", slave_name_}});
    BinaryResult result;
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(master_);
      ::close(slave_);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(out_pipe[1], 1);
      ::dup2(out_pipe[1], 2);
      ::close(out_pipe[0]);
      ExecChild(KAVIK_TI_BINARY, args, dir_.path(), env);
    }
    ::close(out_pipe[1]);
    ::fcntl(out_pipe[0], F_SETFL, ::fcntl(out_pipe[0], F_GETFL) | O_NONBLOCK);
    const std::int64_t deadline = NowMs() + 90'000;
    int status = 0;
    for (;;) {
      pollfd fds[2] = {{master_, POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
      ::poll(fds, 2, 1);
      std::uint8_t buffer[256];
      ssize_t got = 0;
      while ((got = ::read(master_, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
          line.TransmitChar(buffer[i], machine::kFormat9600_8N1);
          port_end_->events().RunDue(port_end_->clock().NowNs());
        }
      }
      port_end_->events().RunDue(port_end_->clock().NowNs());
      char text[4096];
      while ((got = ::read(out_pipe[0], text, sizeof text)) > 0) {
        result.out.append(text, static_cast<std::size_t>(got));
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      if (NowMs() > deadline) {
        result.timed_out = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
    }
    char text[4096];
    ssize_t got = 0;
    while ((got = ::read(out_pipe[0], text, sizeof text)) > 0) {
      result.out.append(text, static_cast<std::size_t>(got));
    }
    ::close(out_pipe[0]);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    line.Connect(nullptr);
    return result;
  }

  TempDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  std::unique_ptr<PtyPortEnd> port_end_;
  std::unique_ptr<vcalc::VirtualTi86> calc_;
};

TEST_F(SerialBinaryTest, ReceivesAndSendsAVariableOverAHostTty) {
  termios before{};
  ::tcgetattr(slave_, &before);
  BinaryResult got = Run({"r", "got.86g", "=PROG1", "=GREET"});
  ASSERT_FALSE(got.timed_out) << got.out;
  ASSERT_EQ(got.exit_code, 0) << got.out;
  EXPECT_NE(got.out.find("Warning : Using Graphlink cable"), std::string::npos) << got.out;
  vcalc::Memory received;
  ASSERT_TRUE(vcalc::LoadMemory(dir_.PathOf("got.86g"), &received)) << got.out;
  ASSERT_EQ(received.variables().size(), 2u);
  EXPECT_EQ(received.variables()[0], *calc_->memory().Find("PROG1"));
  EXPECT_EQ(received.variables()[1], *calc_->memory().Find("GREET"));
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(TtyModesChanged(before, after), "") << "the tty's settings are put back";

  // Send PROG1 back under another calculator's eyes: a fresh memory.
  calc_->memory().Remove("PROG1");
  ASSERT_EQ(calc_->memory().Find("PROG1"), nullptr);
  BinaryResult sent = Run({"x", "got.86g", "=PROG1"});
  ASSERT_FALSE(sent.timed_out) << sent.out;
  EXPECT_EQ(sent.exit_code, 0) << sent.out;
  ASSERT_NE(calc_->memory().Find("PROG1"), nullptr) << sent.out;
  EXPECT_EQ(*calc_->memory().Find("PROG1"), received.variables()[0]);
}

}  // namespace
}  // namespace testing_support
