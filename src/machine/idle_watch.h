// Tells when the program on the emulated PC does nothing but wait: it reads
// the same ports and gets the same values, reads the tick count within one
// tick, finds no key, and nothing else has happened meanwhile. The machine
// then waits on the host instead of running the loop at full speed. It also
// learns how long the host's own two-wire lines take to answer, so that a
// wait for them is one sleep of about that length and short looks after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace machine {

class IdleWatch {
 public:
  // repeats: reads in a row that find nothing new before the machine waits.
  explicit IdleWatch(int repeats = 1) : repeats_before_wait_(repeats) {}

  // Something other than waiting happened: a write, an event, an interrupt.
  void Activity(std::int64_t now_ns);
  // The machine has waited: what the program read before may be stale, so
  // it waits again only once it has read everything again.
  void Waited();
  // Each returns true when the program has been waiting long enough.
  bool PortRead(std::uint16_t addr, std::uint8_t value, std::int64_t now_ns);
  bool TickRead(std::uint32_t tick, std::int64_t now_ns);
  bool KeyLooked(bool key_waiting, std::int64_t now_ns);

  // The ports read since the last change.
  std::size_t port_count() const { return port_count_; }
  std::uint16_t port(std::size_t i) const { return ports_[i].addr; }

  // How long to sleep now for a device that tells nobody of its changes, 0
  // to look again at once: a sleep that ends before the change is expected
  // (what it took the last times), then looks that grow with the time
  // waited; never a sleep that the host's wake-up would make late.
  std::int64_t UnannouncedPauseNs(std::int64_t now_ns) const;
  // How much later than asked the last sleep ended. What is learnt fades
  // with time, so that one late wake-up does not stop the sleeps for good:
  // without sleeps nothing would ever show that the host is quick again.
  void NoteOversleep(std::int64_t late_ns, std::int64_t now_ns);

 private:
  struct PortSeen {
    std::uint16_t addr;
    std::uint8_t value;
    bool since_wait;  // read again since the last wait
  };
  static constexpr std::size_t kPorts = 8;
  static constexpr std::size_t kAnswers = 4;

  bool Repeat();
  void Learn(std::int64_t now_ns);
  std::int64_t FadedOversleepNs(std::int64_t now_ns) const;

  int repeats_before_wait_;
  std::array<PortSeen, kPorts> ports_{};
  std::size_t port_count_ = 0;
  bool tick_known_ = false;
  bool tick_since_wait_ = false;
  bool key_looked_ = false;
  std::uint32_t tick_ = 0;
  int repeats_ = 0;
  std::int64_t since_ns_ = 0;
  // The last answer times of a port that changed by itself.
  std::array<std::int64_t, kAnswers> answers_ns_{};
  std::size_t answers_ = 0;
  std::int64_t oversleep_ns_ = 0;
  std::int64_t oversleep_noted_ns_ = 0;
};

}  // namespace machine
