// kavik-vcalc's server on a socket pair standing in for its line: the test
// is the other side's link software, byte by byte, and the server runs in a
// thread of its own with the real clock.
#include "vcalc/pty_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/clock.h"
#include "vcalc/two_wire_pc.h"
#include "vcalc/user_action.h"
#include "vcalc/virtual_ti86.h"

namespace {

using vcalc_test::PacketHex;

constexpr int kWaitMs = 20'000;

// A socket as the server's line: no pace, gone when the other end closes.
class SocketLine final : public vcalc::ServedLine {
 public:
  explicit SocketLine(int fd) : fd_(fd) {}
  int fd() const override { return fd_; }
  const std::string& name() const override { return name_; }
  std::int64_t byte_time_ns() const override { return 0; }
  long Read(std::uint8_t* buffer, std::size_t size, std::string* error) override {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) return got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    *error = name_ + " was closed";
    return -1;
  }
  int WriteByte(std::uint8_t value, std::string* error) override {
    const ssize_t put = ::write(fd_, &value, 1);
    if (put == 1) return 1;
    if (put < 0 && errno == EAGAIN) return 0;
    *error = name_ + " was closed";
    return -1;
  }
  void Drain() override {}
  void DiscardUnread() override {}

 private:
  int fd_;
  std::string name_ = "the socket";
};

const vcalc::Variable kNewReal{
    "NEW", vcalc::kTypeReal, {0x00, 0x00, 0xFC, 0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97}};

class PtyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(server_end_, 0);
    ::fcntl(server_end_, F_SETFL, O_NONBLOCK);
    ASSERT_EQ(::pipe2(stop_, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::pipe2(keys_, O_CLOEXEC), 0);
    calc_.memory() = vcalc::DemoMemory();
    calc_.memory().clear_changed();
  }
  void TearDown() override {
    if (thread_.joinable()) Finish();
    for (int fd : {server_end_, other_side_, stop_[0], stop_[1], keys_[0], keys_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // save: what keeping the memory does; by default it succeeds.
  void Start(bool once = false,
             std::function<bool(const vcalc::Memory&, std::string*)> save = nullptr) {
    if (!save) save = [](const vcalc::Memory&, std::string*) { return true; };
    server_.emplace(line_, calc_,
                    vcalc::PtyServerSetup{
                        .once = once,
                        .keys_fd = keys_[0],
                        .stop_fd = stop_[0],
                        .log = [this](std::string_view text) { Note(&log_, text); },
                        .complain = [this](std::string_view text) { Note(&complaints_, text); },
                        .save = std::move(save)});
    thread_ = std::thread([this] { ended_well_ = server_->Run(); });
  }
  // Stops it as a signal would, and waits for its end.
  bool Finish() {
    [[maybe_unused]] const ssize_t put = ::write(stop_[1], "s", 1);
    return Join();
  }
  // Waits for an end it comes to by itself.
  bool Join() {
    thread_.join();
    char stops[8];
    while (::read(stop_[0], stops, sizeof stops) > 0) {
    }
    return ended_well_;
  }

  void Send(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(vcalc::ParseHex(hex, &bytes)) << hex;
    ASSERT_EQ(::write(other_side_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void PressEnter() { ASSERT_EQ(::write(keys_[1], "\n", 1), 1); }
  // Exactly count bytes, or what came before the line closed or the wait ended.
  std::string Receive(std::size_t count) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
      pollfd fd{other_side_, POLLIN, 0};
      if (::poll(&fd, 1, kWaitMs) <= 0) break;
      std::uint8_t value = 0;
      if (::read(other_side_, &value, 1) != 1) break;
      bytes.push_back(value);
    }
    return vcalc::ToHex(bytes);
  }
  // Whatever is still waiting on the other side's end, without waiting.
  std::string Unread() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t value = 0;
    while (::recv(other_side_, &value, 1, MSG_DONTWAIT) == 1) bytes.push_back(value);
    return vcalc::ToHex(bytes);
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  std::vector<std::string> complaints() {
    std::lock_guard<std::mutex> hold(mutex_);
    return complaints_;
  }

  // The other side sends NEW: its header, then after the calculator's ACK and
  // CTS its data, and the calculator's ACK of the data comes back.
  void SendNew(bool expect_ack = true) {
    Send(PacketHex(0x06, 0xC9, {10, 0, 0, 3, 'N', 'E', 'W', ' ', ' ', ' ', ' ', ' '}));
    EXPECT_EQ(Receive(8), "86 56 0C 00 86 09 00 00");
    Send("06 56 00 00");
    Send(PacketHex(0x06, 0x15, kNewReal.data));
    if (expect_ack) {
      EXPECT_EQ(Receive(4), "86 56 0A 00");
    }
  }

  const std::array<int, 2> pair_ = [] {
    std::array<int, 2> fds{-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data());
    return fds;
  }();
  int server_end_ = pair_[0];
  int other_side_ = pair_[1];
  int stop_[2] = {-1, -1};
  int keys_[2] = {-1, -1};
  machine::RealClock clock_;
  vcalc::VirtualTi86 calc_{clock_};
  SocketLine line_{server_end_};

 private:
  void Note(std::vector<std::string>* lines, std::string_view text) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines->emplace_back(text);
  }

  std::optional<vcalc::PtyServer> server_;
  std::thread thread_;
  bool ended_well_ = false;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> complaints_;
};

TEST_F(PtyServerTest, AnswersInTheOrderTheOtherSideAsksWithALineForEachExchange) {
  Start();
  Send("06 68 00 00");  // a ready check is no exchange
  EXPECT_EQ(Receive(4), "86 56 00 00");
  // Free memory alone: the directory ended with EOT after the free memory.
  Send("06 A2 05 00 00 00 15 01 00 16 00");
  EXPECT_TRUE(vcalc::HexMatches(Receive(13), "86 56 05 00 86 15 03 00 xx xx xx xx xx"));
  Send("06 92 00 00");
  Send(PacketHex(0x06, 0xA2, {0, 0, 0x1E, 4, 'N', 'O', 'P', 'E', 0, 0, 0, 0}));
  EXPECT_EQ(Receive(11), "86 56 0C 00 86 36 01 00 01 01 00");
  Send("06 56 00 00");
  SendNew();
  Send("06 92 00 00");
  Send("06 68 00 00");  // answered once the EOT before it is taken
  EXPECT_EQ(Receive(4), "86 56 00 00");
  EXPECT_TRUE(Finish());
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "free memory: " + std::to_string(vcalc::DemoMemory().FreeBytes()) + " bytes",
                       "request of NOPE: no such variable", "NEW received, 10 bytes"}));
  EXPECT_TRUE(complaints().empty());
}

TEST_F(PtyServerTest, ChangeIsKeptBeforeItsAckAndWithoutAKeptMemoryThereIsNoAck) {
  std::vector<std::string> saved;
  std::string waiting_at_save = "none yet";
  Start(false, [&](const vcalc::Memory& memory, std::string*) {
    saved.push_back(memory.Find("NEW") != nullptr ? "NEW" : "without NEW");
    waiting_at_save = Unread();
    return true;
  });
  SendNew();
  EXPECT_TRUE(Finish());
  EXPECT_EQ(saved, std::vector<std::string>{"NEW"}) << "once, when it changed";
  EXPECT_EQ(waiting_at_save, "") << "the ACK of the data had not gone out yet";

  // A memory that cannot be kept: the other side hears nothing more.
  calc_.memory() = vcalc::DemoMemory();
  calc_.memory().clear_changed();
  Start(false, [](const vcalc::Memory&, std::string* error) {
    *error = "the disk is full";
    return false;
  });
  SendNew(/*expect_ack=*/false);
  EXPECT_FALSE(Join());
  EXPECT_EQ(Unread(), "");
  EXPECT_EQ(complaints(), std::vector<std::string>{"the disk is full"});
}

TEST_F(PtyServerTest, EnterStartsTheUsersSendAndWithoutOneSaysWhatActionDoes) {
  Start();
  PressEnter();
  Send("06 68 00 00");
  EXPECT_EQ(Receive(4), "86 56 00 00") << "the keys went to no send";
  EXPECT_TRUE(Finish());
  EXPECT_EQ(log(), std::vector<std::string>{vcalc::kEnterWithoutAction});

  const vcalc::ParsedAction send = vcalc::ParseAction("send:A");
  ASSERT_TRUE(send.ok());
  calc_.set_action(send.action);
  Start();
  PressEnter();
  EXPECT_EQ(Receive(11), PacketHex(0x86, 0x06, {10, 0, 0, 1, 'A'}));
  EXPECT_TRUE(Finish());
  EXPECT_EQ(log(), std::vector<std::string>{vcalc::kEnterWithoutAction}) << "said only once";
}

TEST_F(PtyServerTest, OnceEndsByItselfAfterTheFirstExchangeThatCompletes) {
  Start(/*once=*/true);
  Send("06 68 00 00");
  EXPECT_EQ(Receive(4), "86 56 00 00");
  SendNew();
  Send("06 92 00 00");
  EXPECT_TRUE(Join());
  EXPECT_EQ(log(), std::vector<std::string>{"NEW received, 10 bytes"});
}

TEST_F(PtyServerTest, LineThatGoesAwayEndsItWithItsMessage) {
  Start();
  Send("06 68 00 00");
  EXPECT_EQ(Receive(4), "86 56 00 00");
  ::close(other_side_);
  other_side_ = -1;
  EXPECT_FALSE(Join());
  EXPECT_EQ(complaints(), std::vector<std::string>{"the socket was closed"});
}

}  // namespace
