#include "machine/host/tty_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace machine {
namespace {

// How long the program sleeps between looks at an idle keyboard.
constexpr int kIdlePollMs = 10;

}  // namespace

void KeyDecoder::Emit(std::uint8_t key, std::deque<std::uint8_t>* out) {
  state_ = State::kNone;
  out->push_back(key);
}

void KeyDecoder::Feed(std::string_view bytes, std::deque<std::uint8_t>* out) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
        } else if (byte == 'O') {
          state_ = State::kSs3;
        } else {
          Emit(0x1B, out);  // Alt and a key, or Escape twice: one key
        }
        continue;
      case State::kCsi:
        if (byte >= 0x40 && byte <= 0x7E) Emit(0x1B, out);
        continue;
      case State::kSs3:
        Emit(0x1B, out);
        continue;
      case State::kUtf8:
        if ((byte & 0xC0) == 0x80 && --utf8_left_ > 0) continue;
        Emit('?', out);
        if ((byte & 0xC0) == 0x80) continue;
        break;  // a new key starts here
      case State::kNone:
        break;
    }
    if (byte == 0x1B) {
      state_ = State::kEscape;
    } else if (byte >= 0xC2 && byte <= 0xF4) {
      state_ = State::kUtf8;
      utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    } else if (byte == '\n') {
      out->push_back('\r');
    } else if (byte == 0x7F) {
      out->push_back(8);
    } else {
      out->push_back(byte);
    }
  }
  if (state_ == State::kEscape) Emit(0x1B, out);
}

TtyKeyboard::TtyKeyboard(int fd, Clock& clock, std::function<void()> before_wait)
    : fd_(fd), clock_(clock), before_wait_(std::move(before_wait)) {}

void TtyKeyboard::Poll(int timeout_ms) {
  if (closed_ || !keys_.empty()) return;
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeout_ms);
  if (ready <= 0) return;
  char buffer[64];
  const ssize_t got = ::read(fd_, buffer, sizeof buffer);
  if (got > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), &keys_);
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal is gone: from now on a key is always waiting, as without one.
    closed_ = true;
  }
}

bool TtyKeyboard::KeyWaiting(std::int64_t) {
  if (before_wait_) before_wait_();
  Poll(0);
  return closed_ || !keys_.empty();
}

std::optional<std::int64_t> TtyKeyboard::NextKeyAtNs() {
  // A virtual clock does not sleep, so the wait for a key happens here.
  if (clock_.IsVirtual()) Poll(kIdlePollMs);
  return clock_.NowNs() + kIdlePollMs * kNsPerMs;
}

std::uint8_t TtyKeyboard::TakeKey() {
  while (keys_.empty() && !closed_) Poll(-1);
  if (keys_.empty()) return '\r';
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace machine
