// Keys from the host terminal (already in raw mode): each key press becomes
// one DOS key, also those that send several bytes (arrows, function keys,
// UTF-8 characters), so a key never leaks into a later prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>

#include "machine/clock.h"
#include "machine/keyboard.h"

namespace machine {

// Splits terminal input into keys: Enter is CR, Backspace 8, the arrows,
// Home, End, Page Up/Down, Insert, Delete and F1..F12 0 and their DOS scan
// code, any other escape sequence or Alt combination one ESC, a multi-byte
// character one "?".
class KeyDecoder {
 public:
  // Bytes as read; keys that are complete go to out. An ESC alone at the end of
  // a read is the Escape key.
  void Feed(std::string_view bytes, std::deque<std::uint8_t>* out);

 private:
  enum class State { kNone, kEscape, kCsi, kLinuxFunction, kSs3, kUtf8 };
  void Emit(std::uint8_t key, std::deque<std::uint8_t>* out);
  // scan 0: a sequence of no known key.
  void EmitSequence(std::uint8_t scan, std::deque<std::uint8_t>* out);
  State state_ = State::kNone;
  int utf8_left_ = 0;
  int first_number_ = 0;  // the first parameter of a CSI sequence
  bool in_first_number_ = false;
  int csi_length_ = 0;
};

class TtyKeyboard final : public Keyboard {
 public:
  // before_wait runs whenever the program looks for a key, so the screen is
  // current when the user is asked to press one.
  TtyKeyboard(int fd, Clock& clock, std::function<void()> before_wait);

  bool KeyWaiting(std::int64_t now_ns) override;
  std::optional<std::int64_t> NextKeyAtNs() override;
  std::uint8_t TakeKey() override;
  bool Gone() const override { return closed_; }
  // From now on a key is always waiting and the terminal is no longer read:
  // a run that is ending must not wait for the user.
  void StopReading() { closed_ = true; }

 private:
  void Poll(int timeout_ms);

  int fd_;
  Clock& clock_;
  std::function<void()> before_wait_;
  KeyDecoder decoder_;
  std::deque<std::uint8_t> keys_;
  bool closed_ = false;
};

}  // namespace machine
