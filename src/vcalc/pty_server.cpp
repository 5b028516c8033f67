#include "vcalc/pty_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/clock.h"
#include "vcalc/exchange.h"

namespace vcalc {
namespace {

// How long --once keeps the line after its exchange.
constexpr std::int64_t kLingerNs = 300 * machine::kNsPerMs;
// A character at 9600 baud, 8N1. The other side of a pseudo-terminal may read
// no faster than that (link software pacing itself, an emulated UART).
constexpr std::int64_t kSerialByteNs = 10 * machine::kNsPerSecond / 9600;

}  // namespace

PtyServer::PtyServer(ServedLine& line, VirtualTi86& calc, PtyServerSetup setup)
    : line_(line), calc_(calc), setup_(std::move(setup)), keys_(setup_.keys_fd) {
  calc_.engine().set_observer([this](const Exchange& exchange) {
    // A send the user started with nobody listening leaves no stale header
    // for link software that opens the line later; gone before the line that
    // reports it, so whoever reads that finds the line clean.
    const bool users_send =
        exchange.kind == ExchangeKind::kBackup || exchange.kind == ExchangeKind::kLinkSend;
    if (users_send && exchange.end == ExchangeEnd::kBrokenOff) line_.DiscardUnread();
    setup_.log(DescribeExchange(exchange));
    if (exchange.end != ExchangeEnd::kBrokenOff) completed_ = true;
  });
}

bool PtyServer::Run() {
  LinkEngine& engine = calc_.engine();
  for (;;) {
    const std::int64_t now = Now();
    if (Done() && !engine.HasOutput()) {
      // The other side may still be busy with the line: closing a
      // pseudo-terminal hangs it up under its feet.
      if (linger_until_ns_ < 0) linger_until_ns_ = now + kLingerNs;
      if (now >= linger_until_ns_) break;
    }
    engine.Poll(now);
    if (!Flush(now)) return false;
    if (Stalled() && now - stalled_since_ns_ >= kCalcTimeoutNs) engine.OutputFailed(now);
    pollfd watch[3] = {{line_.fd(), POLLIN, 0}, {keys_, POLLIN, 0}, {setup_.stop_fd, POLLIN, 0}};
    if (Stalled()) watch[0].events |= POLLOUT;
    const int ready = ::poll(watch, 3, WaitMs(now));
    if (ready < 0 && errno != EINTR) {
      setup_.complain("cannot wait for " + line_.name() + ": " + std::strerror(errno));
      return false;
    }
    if (ready <= 0) continue;
    if (watch[2].revents != 0) break;
    if (watch[1].revents != 0) ReadKeys();
    if ((watch[0].revents & POLLIN) != 0 && !ReadLine()) return false;
    if ((watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
        (watch[0].revents & POLLIN) == 0) {
      setup_.complain(line_.name() + " was hung up or closed");
      return false;
    }
  }
  line_.Drain();
  return SaveIfChanged();
}

// --once: an exchange completed, and nothing more of the transfer it belongs
// to is under way (a send from the LINK menu has several).
bool PtyServer::Done() const { return setup_.once && completed_ && calc_.engine().Idle(); }

// Output waits for a line that takes no more for now (a stopped calculator
// keeps its unsent bytes to itself).
bool PtyServer::Stalled() const { return calc_.engine().HasOutput() && !calc_.engine().Silent(); }

// Until the engine's own time-out, the end of the linger or of a stalled
// write, rounded up to a whole millisecond; -1: nothing to wait for.
int PtyServer::WaitMs(std::int64_t now) const {
  std::int64_t until = calc_.engine().DeadlineNs();
  if (linger_until_ns_ >= 0) until = std::min(until, linger_until_ns_);
  if (Stalled()) until = std::min(until, stalled_since_ns_ + kCalcTimeoutNs);
  if (until == kNoDeadline) return -1;
  const std::int64_t left = std::max<std::int64_t>(until - now, 0);
  return static_cast<int>(std::min<std::int64_t>(left / machine::kNsPerMs + 1, 60'000));
}

// Characters cross whole: a stop planned inside a byte happens before it.
void PtyServer::StopWithinByte() {
  if (calc_.engine().BitsBeforeStop() >= 0) calc_.engine().StopNow();
}

// Each Enter starts the user's send again; the end of the input, or input
// that cannot be read (a job in the background), ends the watch.
void PtyServer::ReadKeys() {
  char buffer[64];
  const ssize_t got = ::read(keys_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return;
  if (got <= 0) {
    keys_ = -1;
    return;
  }
  if (std::find(buffer, buffer + got, '\n') == buffer + got) return;
  LinkEngine& engine = calc_.engine();
  if (!engine.action().Sends()) {
    setup_.log(kEnterWithoutAction);
    return;
  }
  engine.set_action(engine.action());
  engine.StartActionAt(Now());
}

bool PtyServer::ReadLine() {
  std::uint8_t buffer[256];
  std::string error;
  const long got = line_.Read(buffer, sizeof buffer, &error);
  if (got < 0) {
    setup_.complain(error);
    return false;
  }
  LinkEngine& engine = calc_.engine();
  for (long i = 0; i < got; ++i) {
    if (Done()) break;
    const std::int64_t now = Now();
    engine.Poll(now);
    StopWithinByte();
    if (engine.Silent()) continue;
    engine.ByteArrived(buffer[i], now);
    // Kept on disk before the calculator acknowledges what changed it: when
    // it cannot be kept, the other side hears nothing rather than an ACK.
    if (!SaveIfChanged() || !Flush(Now())) return false;
  }
  return true;
}

// Writes what the calculator has to say while the line takes it. Each byte
// counts as moved when a serial wire would have carried it, so the
// calculator's wait for an answer starts when a slow reader has the bytes.
bool PtyServer::Flush(std::int64_t now) {
  LinkEngine& engine = calc_.engine();
  if (!engine.HasOutput()) stalled_since_ns_ = now;
  while (engine.HasOutput()) {
    StopWithinByte();
    if (engine.Silent()) return true;
    std::string error;
    const int put = line_.WriteByte(engine.PeekOutput(), &error);
    if (put < 0) {
      setup_.complain(error);
      return false;
    }
    if (put == 0) return true;
    wire_free_ns_ = std::max(wire_free_ns_, now) +
                    (line_.byte_time_ns() > 0 ? line_.byte_time_ns() : kSerialByteNs);
    engine.OutputTaken(wire_free_ns_);
    stalled_since_ns_ = now;
  }
  return true;
}

bool PtyServer::SaveIfChanged() {
  Memory& memory = calc_.memory();
  if (!memory.changed()) return true;
  std::string error;
  if (!setup_.save(memory, &error)) {
    setup_.complain(error);
    return false;
  }
  memory.clear_changed();
  return true;
}

}  // namespace vcalc
