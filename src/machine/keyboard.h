// Keyboards of the emulated PC: scripted keys for tests (each may arrive at a
// given time), and one where a key is always waiting, for runs without a
// terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace machine {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyWaiting(std::int64_t now_ns) = 0;
  // The next key and the time it arrives; nullopt when none will ever arrive.
  virtual std::optional<std::int64_t> NextKeyAtNs() = 0;
  // Takes the key that is waiting (or, when none ever comes, a stand-in).
  virtual std::uint8_t TakeKey() = 0;
  // True once a terminal the keys came from has gone away.
  virtual bool Gone() const { return false; }
  // Whether a person presses these keys (false for the stand-in of scripts).
  virtual bool Interactive() const { return true; }
};

class AlwaysKeyboard final : public Keyboard {
 public:
  bool KeyWaiting(std::int64_t) override { return true; }
  std::optional<std::int64_t> NextKeyAtNs() override { return 0; }
  std::uint8_t TakeKey() override { return '\r'; }
  bool Interactive() const override { return false; }
};

class ScriptedKeyboard final : public Keyboard {
 public:
  // A key that arrives at at_ns (0: waiting from the start).
  void Push(std::uint8_t key, std::int64_t at_ns = 0) { keys_.push_back({at_ns, key}); }

  bool KeyWaiting(std::int64_t now_ns) override {
    return !keys_.empty() && keys_.front().at_ns <= now_ns;
  }
  std::optional<std::int64_t> NextKeyAtNs() override {
    if (keys_.empty()) return std::nullopt;
    return keys_.front().at_ns;
  }
  std::uint8_t TakeKey() override {
    ++reads_;
    if (keys_.empty()) {
      // The script ran dry: answer Enter so the run never hangs, and count it.
      ++starved_reads_;
      return '\r';
    }
    std::uint8_t key = keys_.front().key;
    keys_.pop_front();
    return key;
  }

  // A script may stand for a terminal (the default) or for a run without one.
  bool Interactive() const override { return interactive_; }
  void set_interactive(bool interactive) { interactive_ = interactive; }

  int reads() const { return reads_; }
  int starved_reads() const { return starved_reads_; }
  std::size_t pending() const { return keys_.size(); }

 private:
  struct Key {
    std::int64_t at_ns;
    std::uint8_t key;
  };
  std::deque<Key> keys_;
  int reads_ = 0;
  int starved_reads_ = 0;
  bool interactive_ = true;
};

}  // namespace machine
