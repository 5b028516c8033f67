#include "machine/host/console/tty_keyboard.h"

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

namespace {

// DOS scan codes of the extended keys.
constexpr std::uint8_t kScanF1 = 0x3B;
constexpr std::uint8_t kScanF6 = 0x40;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanPageUp = 0x49;
constexpr std::uint8_t kScanLeft = 0x4B;
constexpr std::uint8_t kScanRight = 0x4D;
constexpr std::uint8_t kScanEnd = 0x4F;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanPageDown = 0x51;
constexpr std::uint8_t kScanInsert = 0x52;
constexpr std::uint8_t kScanDelete = 0x53;
constexpr std::uint8_t kScanF11 = 0x85;
constexpr std::uint8_t kScanF12 = 0x86;

// The key a sequence's final letter names (CSI or SS3), 0 when none.
std::uint8_t ScanOfLetter(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The key of "CSI n ~", 0 when none.
std::uint8_t ScanOfNumber(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(kScanF6 + n - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::EmitSequence(std::uint8_t scan, std::deque<std::uint8_t>* out) {
  // As DOS gives an extended key: 0, then its scan code. What this PC's
  // keyboard has no key for stays one Escape.
  if (scan == 0) {
    Emit(0x1B, out);
    return;
  }
  state_ = State::kNone;
  out->push_back(0);
  out->push_back(scan);
}

void KeyDecoder::Feed(std::string_view bytes, std::deque<std::uint8_t>* out) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          first_number_ = 0;
          in_first_number_ = true;
          csi_length_ = 0;
        } else if (byte == 'O') {
          state_ = State::kSs3;
        } else {
          Emit(0x1B, out);  // Alt and a key, or Escape twice: one key
        }
        continue;
      case State::kCsi:
        ++csi_length_;
        if (byte == '[' && csi_length_ == 1) {
          state_ = State::kLinuxFunction;  // the Linux console's F1..F5
        } else if (byte >= '0' && byte <= '9') {
          if (in_first_number_ && first_number_ < 1000)
            first_number_ = first_number_ * 10 + (byte - '0');
        } else if (byte >= 0x40 && byte <= 0x7E) {
          EmitSequence(byte == '~' ? ScanOfNumber(first_number_) : ScanOfLetter(byte), out);
        } else {
          in_first_number_ = false;  // ';' and the modifiers after it
        }
        continue;
      case State::kLinuxFunction:
        EmitSequence(
            byte >= 'A' && byte <= 'E' ? static_cast<std::uint8_t>(kScanF1 + byte - 'A') : 0, out);
        continue;
      case State::kSs3:
        EmitSequence(ScanOfLetter(byte), out);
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
