// The calculator side of the TI-86 link protocol as a byte-level engine, free
// of any cable: a cable end feeds it the PC's bytes, takes its bytes to the
// PC, and lets it know the time, so the two-wire end and a serial end share it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vcalc/exchange.h"
#include "vcalc/fault_plan.h"
#include "vcalc/memory.h"
#include "vcalc/user_action.h"
#include "vcalc/wire_log.h"

namespace vcalc {

enum class State : std::uint8_t { kHome, kBusy, kOff };

inline constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
// The calculator gives up on a bit, a byte or an awaited packet after this.
inline constexpr std::int64_t kCalcTimeoutNs = 2'000'000'000;
// Answers to ERR for one packet before the calculator gives the exchange up.
inline constexpr int kMaxResends = 10;
// The user starts their action this long after the PC's first byte: the PC
// has opened the link by then.
inline constexpr std::int64_t kActionDelayNs = 1'000'000'000;
// How long the user takes to confirm or refuse a restore the PC offers.
inline constexpr std::int64_t kConfirmDelayNs = 2'000'000'000;

// How a cable end drives the engine (all times are the clock's NowNs()):
//  - Silent(): the calculator neither takes nor offers bytes (switched off,
//    busy, or stopped by its fault plan); the end leaves the lines alone,
//    apart from held_line().
//  - HasOutput()/PeekOutput(): a byte waits to go to the PC. When the PC has it
//    whole, call OutputTaken(); when the end gave up delivering it (the PC did
//    not answer in time), call OutputFailed(): the exchange is abandoned.
//  - ByteArrived(): a whole byte from the PC. A byte arriving while output is
//    pending means the PC has started over: the pending output is dropped.
//  - DeadlineNs()/Expire(): while it waits for the PC the engine has its own
//    time-out; call Expire(now) whenever now >= DeadlineNs() (Poll does both).
//    The same deadline starts the user's action and ends the user's pause.
//  - BitsBeforeStop()/StopNow(): a stop in the middle of a byte is for a bit
//    end to carry out: when BitsBeforeStop() is k >= 0, stop after k bits of
//    the byte now starting. A byte end may ignore it.
// Every byte moved is recorded in the wire log here, so all ends log alike.
class LinkEngine {
 public:
  LinkEngine(Memory& memory, WireLog& log);

  void set_state(State state);
  State state() const { return state_; }
  // Takes a plan and restarts its byte count; a plan that is not ok() is
  // refused (false) and the current one kept.
  bool set_fault(const FaultPlan& plan);
  const FaultPlan& fault() const { return fault_; }
  // The user at the keys. A sending action starts kActionDelayNs after the
  // PC's first byte, or at StartActionAt's time, once no exchange is under
  // way; it runs once.
  void set_action(const UserAction& action);
  const UserAction& action() const { return action_; }
  void StartActionAt(std::int64_t at_ns);

  bool Silent() const;
  bool HasOutput() const { return out_pos_ < out_.size(); }
  std::uint8_t PeekOutput() const { return out_[out_pos_]; }
  void OutputTaken(std::int64_t now_ns);
  void OutputFailed(std::int64_t now_ns);
  void ByteArrived(std::uint8_t value, std::int64_t now_ns);
  std::int64_t DeadlineNs() const;
  void Expire(std::int64_t now_ns);
  void Poll(std::int64_t now_ns) {
    if (now_ns >= DeadlineNs()) Expire(now_ns);
  }
  int BitsBeforeStop() const;
  void StopNow() { stopped_ = true; }
  bool stopped() const { return stopped_; }
  // The line the plan holds low once stopped (-1 for none).
  int held_line() const { return stopped_ ? fault_.held_line : -1; }

  // No exchange under way and nothing half received: back at the home screen.
  bool Idle() const;
  std::int64_t bytes_moved() const { return bytes_moved_; }
  // Told whenever an exchange ends, done, refused or broken off.
  void set_observer(ExchangeObserver observer) { observer_ = std::move(observer); }

 private:
  enum class StepKind : std::uint8_t {
    kSend,          // send a packet, go on at once
    kSendAwaitAck,  // send a packet, wait for the PC's ACK (ERR: send again)
    kAwaitCts,      // wait for the PC's CTS, acknowledge it
    kAwaitData,     // wait for the PC's DATA with the variable, store it
    kAwaitEot,      // wait for the PC's EOT; no answer
    kAwaitAccept,   // wait for the PC's CTS (ACK it) or SKIP/EXIT (ACK it,
                    // then skip to skip_to or, for EXIT, stop)
    kPause,         // the user thinks for pause_ns, then go on
    kAwaitPart,     // wait for the PC's DATA with a part of a restore
  };
  // What a step waits for, for the line that says what came instead.
  static const char* ExpectedName(StepKind kind);
  struct Packet {
    std::uint8_t command = 0;
    std::uint16_t length = 0;  // length field; data.size() when has_data
    bool has_data = false;
    std::vector<std::uint8_t> data;
  };
  struct Step {
    StepKind kind;
    Packet packet;
    std::size_t skip_to = 0;    // kAwaitAccept
    std::int64_t pause_ns = 0;  // kPause
    // A variable sent from the LINK menu is an exchange of its own: opened
    // as its header goes, closed done when its data are acknowledged.
    bool opens = false;
    bool closes = false;
  };
  enum class ReadPart : std::uint8_t { kHeader, kData, kChecksum };

  void CountMoved();
  void ReceivePacketByte(std::uint8_t value);
  void OnPacket(const Packet& packet);
  void StartCommand(const Packet& packet);
  void RunSteps();
  void NextStep();
  // why: what broke off the exchange under way, for its observer.
  void Abandon(const char* why);
  void BreakOff(const std::string& why) { Abandon(why.c_str()); }
  void OpenExchange(ExchangeKind kind, std::string name);
  void CloseExchange(ExchangeEnd end, const char* why);
  void Queue(const Packet& packet, bool data_only);
  Packet Ack(std::uint16_t length) const;
  static Packet WithData(std::uint8_t command, std::vector<std::uint8_t> data);
  void AnswerDirectory(const Packet& request);
  void AnswerVariableRequest(const Packet& request);
  void AnswerRequestToSend(const Packet& request);
  void StoreReceivedVariable(const Packet& data);
  // The user's side (user_side.cpp).
  bool ActionPending() const;
  void StartAction(std::int64_t now_ns);
  void QueueBackupSend();
  void QueueVariableSend(const std::vector<std::string>& names);
  void AnswerRestore(const Packet& header);
  void StorePart(const Packet& data);
  void TakeAcceptance(const Packet& packet);

  Memory& memory_;
  WireLog& log_;
  State state_ = State::kHome;
  FaultPlan fault_;
  bool stopped_ = false;
  std::int64_t bytes_moved_ = 0;
  std::int64_t last_activity_ns_ = 0;

  std::vector<std::uint8_t> out_;
  std::size_t out_pos_ = 0;

  // The packet coming in.
  ReadPart read_part_ = ReadPart::kHeader;
  Packet in_;
  std::uint8_t in_header_[4] = {};
  std::size_t in_count_ = 0;
  std::uint16_t in_checksum_ = 0;
  int in_errors_ = 0;

  // The exchange under way.
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  bool step_queued_ = false;   // the awaiting step's packet has been queued
  int data_packets_sent_ = 0;  // packets with data, for bad-checksum
  int transmission_ = 0;       // sendings of the current packet with data
  int resends_ = 0;
  Variable incoming_;  // announced by the PC's request to send

  ExchangeObserver observer_;
  bool exchange_open_ = false;  // a ready check opens none
  Exchange exchange_;
  UserAction action_;
  std::int64_t action_at_ns_ = kNoDeadline;
  bool action_armed_ = false;  // its time is set
  bool action_done_ = false;
  std::int64_t pause_until_ns_ = 0;
  std::size_t parts_expected_ = 0;  // of the restore under way
  std::vector<std::vector<std::uint8_t>> parts_;
};

}  // namespace vcalc
