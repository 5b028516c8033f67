/*
 * Plays the calculator's side of the link protocol byte by byte, leaving the transport to its
 * caller. ByteArrived feeds ReceivePacketByte, which builds packets and checks their sums;
 * OnPacket then starts a command if no steps are under way, or holds the packet against the
 * current step. RunSteps turns steps into bytes in out_, which the caller reports through
 * OutputTaken or OutputFailed. DeadlineNs names the time at which Expire has something to do. At
 * most one Exchange is open at a time, and closing it informs the observer.
 */
#include "vcalc/link_engine.h"

#include <algorithm>
#include <utility>

#include "vcalc/packet_codes.h"

namespace vcalc {
namespace {

using namespace packet;

// A directory's steps: the ACK, then the free memory, then the headers.
constexpr std::size_t kFreeMemoryStep = 1;

// The command byte, not the length, says whether data follows.
bool CarriesData(std::uint8_t command) {
  // An ACK repeats the length of the packet it confirms, so its length may be nonzero with no data
  // behind it. A delete request is listed although IsCommand leaves it out: its data must still be
  // read as data, not as new headers.
  return command == kVar || command == kData || command == kSkipExit || command == kDelete ||
         command == kRequest || command == kRequestToSend;
}

const char* CommandName(std::uint8_t command) {
  switch (command) {
    case kVar:
      return "VAR";
    case kCts:
      return "CTS";
    case kData:
      return "DATA";
    case kSkipExit:
      return "SKIP/EXIT";
    case kAck:
      return "ACK";
    case kErr:
      return "ERR";
    case kReady:
      return "a ready check";
    case kScreen:
      return "a screen request";
    case kDelete:
      return "a delete request";
    case kEot:
      return "EOT";
    case kRequest:
      return "a request";
    case kRequestToSend:
      return "a request to send";
    default:
      return "an unknown command";
  }
}

bool IsCommand(std::uint8_t command) {
  // These may open a conversation, and OnPacket also lets them break into one under way.
  return command == kReady || command == kRequest || command == kRequestToSend ||
         command == kScreen;
}

std::uint16_t Sum(const std::vector<std::uint8_t>& data) {
  std::uint16_t sum = 0;
  // Wraps at 16 bits: 258 bytes of 0xFF add up to 65790, which gives 254.
  for (std::uint8_t b : data) sum = static_cast<std::uint16_t>(sum + b);
  return sum;
}

void PutWord(std::vector<std::uint8_t>* data, std::size_t value) {
  // Low byte first: 258 becomes 02 01.
  data->push_back(static_cast<std::uint8_t>(value & 0xFF));
  data->push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Name and type of a variable header: size (2), type, name length, name.
std::string HeaderName(const std::vector<std::uint8_t>& data) {
  // The length byte decides where the name ends, so a name padded with blanks comes back without
  // them. It is cut to the bytes present, and a header shorter than 4 bytes gives an empty name.
  if (data.size() < 4) return {};
  std::size_t length = data[3];
  if (length > data.size() - 4) length = data.size() - 4;
  return std::string(data.begin() + 4, data.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

LinkEngine::LinkEngine(Memory& memory, WireLog& log) : memory_(memory), log_(log) {}

void LinkEngine::set_state(State state) {
  // The state is set first because Silent reads it; leaving the home screen ends whatever was
  // under way.
  state_ = state;
  if (Silent()) Abandon("the calculator stopped answering");
}

bool LinkEngine::set_fault(const FaultPlan& plan) {
  // A plan that failed to parse leaves the current one in force.
  if (!plan.ok()) return false;
  fault_ = plan;
  // A plan counts bytes and packets from the moment it is set, so both counts start over.
  bytes_moved_ = 0;
  data_packets_sent_ = 0;
  // Only a stop at 0 bytes and 0 bits takes effect here; 0.3 is left to BitsBeforeStop, and the
  // default of -1 never stops.
  stopped_ = fault_.stop_after_bytes == 0 && fault_.stop_after_bits == 0;
  Abandon("the calculator's faults changed");
  return true;
}

bool LinkEngine::Silent() const {
  return state_ != State::kHome || fault_.off || fault_.busy || stopped_;
}

bool LinkEngine::Idle() const {
  return steps_.empty() && !HasOutput() && read_part_ == ReadPart::kHeader && in_count_ == 0;
}

void LinkEngine::CountMoved() {
  ++bytes_moved_;
  // Bytes of both directions count. A stop with bits is not made here, since it falls inside the
  // next byte.
  if (fault_.stop_after_bytes >= 0 && fault_.stop_after_bits == 0 &&
      bytes_moved_ >= fault_.stop_after_bytes) {
    stopped_ = true;
  }
}

int LinkEngine::BitsBeforeStop() const {
  // With stop-after:5.3 this gives 3 once exactly 5 bytes have moved, and -1 before that. The
  // caller carries out the stop.
  if (stopped_ || fault_.stop_after_bits == 0 || bytes_moved_ != fault_.stop_after_bytes) {
    return -1;
  }
  return fault_.stop_after_bits;
}

void LinkEngine::OutputTaken(std::int64_t now_ns) {
  log_.Record(Direction::kToPc, out_[out_pos_], now_ns);
  ++out_pos_;
  // The wait for an answer is measured from here, so a long reply does not use up the other side's
  // time.
  last_activity_ns_ = now_ns;
  CountMoved();
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
  }
}

void LinkEngine::OutputFailed(std::int64_t now_ns) {
  last_activity_ns_ = now_ns;
  Abandon("the other side did not take the calculator's bytes");
}

void LinkEngine::ByteArrived(std::uint8_t value, std::int64_t now_ns) {
  log_.Record(Direction::kFromPc, value, now_ns);
  last_activity_ns_ = now_ns;
  if (!action_armed_) StartActionAt(now_ns + kActionDelayNs);
  CountMoved();
  // The PC sends while a reply is still due: it has given up and started over.
  if (HasOutput()) Abandon("the other side sent while the calculator was answering");
  // After an abandoned reply the reader is back at the header, so the interrupting byte counts as
  // the first of a new packet.
  ReceivePacketByte(value);
}

std::int64_t LinkEngine::DeadlineNs() const {
  // While output waits there is no deadline; the caller has to report bytes that are not taken
  // through OutputFailed.
  if (Silent() || HasOutput()) return kNoDeadline;
  if (steps_.empty() && read_part_ == ReadPart::kHeader && in_count_ == 0) {
    return ActionPending() ? action_at_ns_ : kNoDeadline;
  }
  if (!steps_.empty() && steps_[step_].kind == StepKind::kPause && step_queued_) {
    return pause_until_ns_;
  }
  return last_activity_ns_ + kCalcTimeoutNs;
}

void LinkEngine::Expire(std::int64_t now_ns) {
  // The cases mirror DeadlineNs: a pending action at rest, the end of a pause, otherwise a
  // timeout.
  const bool idle = steps_.empty() && read_part_ == ReadPart::kHeader && in_count_ == 0;
  if (idle && ActionPending() && now_ns >= action_at_ns_) {
    StartAction(now_ns);
    return;
  }
  // Set before NextStep, because a following pause is counted from the last activity.
  last_activity_ns_ = now_ns;
  if (!steps_.empty() && steps_[step_].kind == StepKind::kPause && step_queued_ &&
      now_ns >= pause_until_ns_) {
    NextStep();
    return;
  }
  Abandon("the other side stopped answering");
}

// What a step waits for, for the line that says what came instead.
const char* LinkEngine::ExpectedName(StepKind kind) {
  switch (kind) {
    case StepKind::kSendAwaitAck:
      return "ACK";
    case StepKind::kAwaitCts:
      return "CTS";
    case StepKind::kAwaitData:
    case StepKind::kAwaitPart:
      return "DATA";
    case StepKind::kAwaitEot:
      return "EOT";
    case StepKind::kAwaitAccept:
      return "CTS or SKIP/EXIT";
    case StepKind::kSend:
    case StepKind::kPause:
      break;
  }
  return "nothing";
}

void LinkEngine::Abandon(const char* why) {
  // The report comes before the clearing below, since it looks at the current step. Without an
  // open exchange this only resets the engine, which makes repeated calls harmless.
  if (exchange_open_) {
    // The variable is stored once its data is acknowledged: the EOT that
    // should follow is only the other side's goodbye.
    const bool stored = !steps_.empty() && steps_[step_].kind == StepKind::kAwaitEot;
    CloseExchange(stored ? ExchangeEnd::kDone : ExchangeEnd::kBrokenOff, why);
  }
  steps_.clear();
  step_ = 0;
  step_queued_ = false;
  resends_ = 0;
  out_.clear();
  out_pos_ = 0;
  read_part_ = ReadPart::kHeader;
  in_count_ = 0;
  in_.data.clear();
  in_errors_ = 0;
}

void LinkEngine::ReceivePacketByte(std::uint8_t value) {
  switch (read_part_) {
    case ReadPart::kHeader:
      // Only packets from a PC (0x06) or its older kin (0x05) are taken.
      if (in_count_ == 0 && value != 0x06 && value != 0x05) return;
      // Four bytes: machine ID, command, then the length with its low byte first.
      in_header_[in_count_++] = value;
      if (in_count_ < 4) return;
      in_count_ = 0;
      in_.command = in_header_[1];
      in_.length = static_cast<std::uint16_t>(in_header_[2] | in_header_[3] << 8);
      in_.has_data = CarriesData(in_.command);
      in_.data.clear();
      in_errors_ = 0;
      if (!in_.has_data) {
        OnPacket(in_);
        return;
      }
      in_checksum_ = 0;
      // An empty packet must skip the data part: its size is compared only after a byte was added,
      // so it would never equal 0.
      read_part_ = in_.length == 0 ? ReadPart::kChecksum : ReadPart::kData;
      return;
    case ReadPart::kData:
      in_.data.push_back(value);
      if (in_.data.size() == in_.length) read_part_ = ReadPart::kChecksum;
      return;
    case ReadPart::kChecksum:
      // The low byte comes first: 02 then 01 gives 0x0102.
      in_checksum_ = static_cast<std::uint16_t>(in_checksum_ | value << (8 * in_count_));
      if (++in_count_ < 2) return;
      in_count_ = 0;
      if (in_checksum_ == Sum(in_.data)) {
        read_part_ = ReadPart::kHeader;
        OnPacket(in_);
        return;
      }
      // ERR, then the same packet again from its first data byte.
      if (++in_errors_ > kMaxResends) {
        Abandon("too many checksum errors from the other side");
        return;
      }
      // The ERR is queued outside the steps, so the current step goes on waiting for the same
      // packet. The command and length already read stay valid, as the header is not sent again.
      Queue({kErr, 0, false, {}}, false);
      in_.data.clear();
      in_checksum_ = 0;
      read_part_ = in_.length == 0 ? ReadPart::kChecksum : ReadPart::kData;
      return;
  }
}

void LinkEngine::OnPacket(const Packet& arrived) {
  // A copy, because the argument is in_ itself and Abandon clears its data; StartCommand still
  // needs the packet after that.
  Packet packet = arrived;
  if (steps_.empty()) {
    if (IsCommand(packet.command)) StartCommand(packet);
    // A backup the PC sends: the calculator asks its user.
    if (packet.command == kVar && packet.data.size() >= 9 && packet.data[2] == 0x1D) {
      AnswerRestore(packet);
    }
    return;  // other stray packets at the home screen are ignored
  }
  Step& step = steps_[step_];
  // Only the ACK of a VAR counts as a listed variable, not that of the free memory or the final
  // EOT.
  if (step.kind == StepKind::kSendAwaitAck && packet.command == kAck &&
      step.packet.command == kVar && exchange_open_ && exchange_.kind == ExchangeKind::kDirectory) {
    ++exchange_.variables_listed;
  }
  if (step.kind == StepKind::kSendAwaitAck && packet.command == kErr) {
    if (++resends_ > kMaxResends) {
      Abandon("the other side kept answering ERR");
    } else {
      // The step stays current and is sent again; NextStep resets the count of resends for the
      // next one.
      Queue(step.packet, true);
    }
    return;
  }
  const bool expected = (step.kind == StepKind::kSendAwaitAck && packet.command == kAck) ||
                        (step.kind == StepKind::kAwaitCts && packet.command == kCts) ||
                        (step.kind == StepKind::kAwaitData && packet.command == kData) ||
                        (step.kind == StepKind::kAwaitEot && packet.command == kEot) ||
                        (step.kind == StepKind::kAwaitAccept &&
                         (packet.command == kCts || packet.command == kSkipExit)) ||
                        (step.kind == StepKind::kAwaitPart && packet.command == kData);
  // How link software asks for free memory alone: a directory it ends with
  // EOT once it has the free memory, before any header is acknowledged.
  if (!expected && packet.command == kEot && exchange_open_ &&
      exchange_.kind == ExchangeKind::kDirectory && exchange_.variables_listed == 0 &&
      step_ >= kFreeMemoryStep) {
    // The kind changes before the observer hears of it. With the exchange closed, Abandon just
    // clears the steps and does not use its reason.
    exchange_.kind = ExchangeKind::kFreeMemory;
    CloseExchange(ExchangeEnd::kDone, nullptr);
    Abandon(nullptr);
    return;
  }
  if (!expected) {
    BreakOff(std::string("the other side sent ") + CommandName(packet.command) + " instead of " +
             ExpectedName(step.kind));
    // A command in the wrong place is not lost: it starts its own answer at once.
    if (IsCommand(packet.command)) StartCommand(packet);
    return;
  }
  switch (step.kind) {
    case StepKind::kAwaitCts:
      // NextStep then queues the next step behind this ACK, so for a requested variable ACK and
      // DATA leave together.
      Queue(Ack(packet.length), false);
      break;
    case StepKind::kAwaitData:
      // This may rebuild steps_, which leaves the step reference above invalid, and it moves on by
      // itself; hence the return.
      StoreReceivedVariable(packet);
      return;
    case StepKind::kAwaitAccept:
      TakeAcceptance(packet);
      return;
    case StepKind::kAwaitPart:
      StorePart(packet);
      return;
    default:
      break;
  }
  NextStep();
}

void LinkEngine::NextStep() {
  // A step marked closes ends the exchange before the list does, with the end already recorded in
  // it.
  if (step_ < steps_.size() && steps_[step_].closes && exchange_open_) {
    CloseExchange(exchange_.end, nullptr);
  }
  ++step_;
  step_queued_ = false;
  resends_ = 0;
  RunSteps();
}

void LinkEngine::RunSteps() {
  // Plain sends are queued and passed at once; the loop stops at the first step that needs
  // something from outside. So afterwards either steps_ is empty or step_ points at a waiting
  // step, which OnPacket and Abandon rely on.
  while (step_ < steps_.size()) {
    const Step& step = steps_[step_];
    if (step.kind == StepKind::kSend) {
      Queue(step.packet, false);
      ++step_;
      continue;
    }
    // step_queued_ keeps a second run from sending the waiting packet again.
    if (step.kind == StepKind::kSendAwaitAck && !step_queued_) {
      if (step.opens) {
        const std::vector<std::uint8_t>& header = step.packet.data;
        OpenExchange(ExchangeKind::kLinkSend, HeaderName(header));
        exchange_.data_bytes = header[0] | header[1] << 8;
      }
      Queue(step.packet, false);
      step_queued_ = true;
    }
    if (step.kind == StepKind::kPause && !step_queued_) {
      // Counted from the last byte moved, not from the time of this call.
      pause_until_ns_ = last_activity_ns_ + step.pause_ns;
      step_queued_ = true;
    }
    return;  // waiting for the PC
  }
  steps_.clear();
  step_ = 0;
  step_queued_ = false;
  // The end is kDone unless an answer set kRefused when it queued its SKIP/EXIT.
  if (exchange_open_) CloseExchange(exchange_.end, nullptr);
}

void LinkEngine::OpenExchange(ExchangeKind kind, std::string name) {
  // Starting from an empty record keeps the last exchange's counts and reason out of this one.
  exchange_ = {};
  exchange_.kind = kind;
  exchange_.name = std::move(name);
  exchange_.free_bytes = memory_.FreeBytes();
  exchange_open_ = true;
}

void LinkEngine::CloseExchange(ExchangeEnd end, const char* why) {
  // Marked closed before the observer runs, so the exchange is not reported twice. A reason is
  // taken only for a broken-off end; a refusal keeps the one it recorded.
  exchange_open_ = false;
  exchange_.end = end;
  if (end == ExchangeEnd::kBrokenOff && why != nullptr) exchange_.why = why;
  if (observer_) observer_(exchange_);
}

void LinkEngine::Queue(const Packet& packet, bool resend) {
  // A resend leaves the header out and repeats only data and checksum, unless the fault plan wants
  // it whole. A packet without data is nothing but its header, so it goes out in full.
  const bool header = !resend || !packet.has_data || fault_.resend_whole_packet;
  if (header) {
    out_.push_back(fault_.machine_id);
    out_.push_back(packet.command);
    PutWord(&out_, packet.length);
  }
  if (!packet.has_data) return;
  // Resends keep the packet's number and raise only its transmission, the two numbers
  // ChecksumIsBad compares with its rules.
  if (!resend) {
    ++data_packets_sent_;
    transmission_ = 1;
  } else {
    ++transmission_;
  }
  out_.insert(out_.end(), packet.data.begin(), packet.data.end());
  std::uint16_t checksum = Sum(packet.data);
  if (fault_.ChecksumIsBad(data_packets_sent_, transmission_)) {
    checksum = static_cast<std::uint16_t>(checksum + 1);
  }
  PutWord(&out_, checksum);
}

LinkEngine::Packet LinkEngine::Ack(std::uint16_t length) const {
  return {kAck, fault_.ack_length_zero ? std::uint16_t{0} : length, false, {}};
}

LinkEngine::Packet LinkEngine::WithData(std::uint8_t command, std::vector<std::uint8_t> data) {
  // Braces evaluate from left to right, so the size is read before the data is moved away.
  Packet packet{command, static_cast<std::uint16_t>(data.size()), true, std::move(data)};
  return packet;
}

void LinkEngine::StartCommand(const Packet& packet) {
  // Clears leftover steps first, since the answers below append to steps_ and RunSteps starts at
  // step 0.
  Abandon("the other side started over");
  if (fault_.not_ready && packet.command != kReady) return;
  switch (packet.command) {
    // The length 0x0100 leaves low byte first, as 00 01.
    case kReady:
      // Not ready is told by the high byte of the length.
      steps_.push_back({StepKind::kSend,
                        fault_.not_ready ? Packet{kAck, 0x0100, false, {}} : Ack(packet.length)});
      break;
    case kRequest:
      if (packet.data.size() >= 3 && packet.data[2] == kDirectoryType) {
        AnswerDirectory(packet);
      } else {
        AnswerVariableRequest(packet);
      }
      break;
    case kRequestToSend:
      AnswerRequestToSend(packet);
      break;
    case kScreen: {
      OpenExchange(ExchangeKind::kScreen, {});
      const Screen& screen = memory_.screen();
      steps_.push_back({StepKind::kSend, Ack(packet.length)});
      // The screen is copied now, so later drawing does not alter the packet or its resends.
      steps_.push_back({StepKind::kSendAwaitAck,
                        WithData(kData, std::vector<std::uint8_t>(screen.begin(), screen.end()))});
      break;
    }
    default:
      return;
  }
  RunSteps();
}

void LinkEngine::AnswerDirectory(const Packet& request) {
  OpenExchange(ExchangeKind::kDirectory, {});
  exchange_.variables = static_cast<int>(memory_.variables().size());
  steps_.push_back({StepKind::kSend, Ack(request.length)});
  // Free memory: the top byte, then the low 16 bits little-endian.
  const std::uint32_t free_bytes = memory_.FreeBytes();
  // 70123 is 0x111EB and goes out as 01 EB 11.
  steps_.push_back({StepKind::kSendAwaitAck,
                    WithData(kData, {static_cast<std::uint8_t>((free_bytes >> 16) & 0xFF),
                                     static_cast<std::uint8_t>(free_bytes & 0xFF),
                                     static_cast<std::uint8_t>((free_bytes >> 8) & 0xFF)})});
  // The headers are built in advance, so the list stays as it was when asked for. For "A" with 10
  // bytes of data: 0A 00, the type, 01, then "A" and seven blanks.
  for (const Variable& variable : memory_.variables()) {
    // The padded form: the name filled with blanks to 8 characters.
    std::vector<std::uint8_t> header(12, ' ');
    header[0] = static_cast<std::uint8_t>(variable.data.size() & 0xFF);
    header[1] = static_cast<std::uint8_t>(variable.data.size() >> 8);
    header[2] = variable.type;
    header[3] = static_cast<std::uint8_t>(variable.name.size());
    std::copy(variable.name.begin(), variable.name.end(), header.begin() + 4);
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kVar, std::move(header))});
  }
  steps_.push_back({StepKind::kSendAwaitAck, Packet{kEot, 0, false, {}}});
}

void LinkEngine::AnswerVariableRequest(const Packet& request) {
  steps_.push_back({StepKind::kSend, Ack(request.length)});
  const std::string name = HeaderName(request.data);
  // A request too short to hold a type matches a variable of any type.
  const std::uint8_t type = request.data.size() >= 3 ? request.data[2] : kAnyType;
  const Variable* variable = memory_.Find(name);
  OpenExchange(ExchangeKind::kRequest, name);
  if (variable == nullptr || (type != kAnyType && type != variable->type)) {
    // The refusal is recorded now but reported once the other side acknowledges the SKIP/EXIT; if
    // that never comes, Abandon reports it as broken off.
    exchange_.end = ExchangeEnd::kRefused;
    exchange_.why = variable == nullptr ? "no such variable" : "no such variable of that type";
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kSkipExit, {kExitCode})});
    return;
  }
  // Unlike in the directory, the name is sent at its own length, without blanks.
  std::vector<std::uint8_t> header;
  PutWord(&header, variable->data.size());
  header.push_back(variable->type);
  header.push_back(static_cast<std::uint8_t>(variable->name.size()));
  header.insert(header.end(), variable->name.begin(), variable->name.end());
  steps_.push_back({StepKind::kSendAwaitAck, WithData(kVar, std::move(header))});
  steps_.push_back({StepKind::kAwaitCts, {}});
  steps_.push_back({StepKind::kSendAwaitAck, WithData(kData, variable->data)});
  exchange_.data_bytes = variable->data.size();
}

void LinkEngine::AnswerRequestToSend(const Packet& request) {
  steps_.push_back({StepKind::kSend, Ack(request.length)});
  const std::vector<std::uint8_t>& header = request.data;
  const std::size_t name_length = header.size() >= 4 ? header[3] : 0;
  OpenExchange(ExchangeKind::kReceive, HeaderName(header));
  // The raw length byte is tested because HeaderName shortens silently: a length of 5 with only 3
  // characters present must be refused, not stored under a cut name.
  if (name_length == 0 || name_length > kMaxNameLength || header.size() < 4 + name_length) {
    exchange_.end = ExchangeEnd::kRefused;
    exchange_.why = "not a valid variable name";
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kSkipExit, {kExitCode})});
    return;
  }
  incoming_.name = HeaderName(header);
  incoming_.type = header[2];
  incoming_.data.clear();
  // Only the announced size; it allows an early refusal before the data is sent.
  const std::size_t size = header[0] | header[1] << 8;
  if (fault_.out_of_memory || !memory_.Fits(incoming_.name, size)) {
    exchange_.end = ExchangeEnd::kRefused;
    exchange_.why = "out of memory";
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kSkipExit, {kOutOfMemoryCode})});
    return;
  }
  // The CTS invites the data; StoreReceivedVariable then takes over and leaves the EOT as the last
  // step.
  steps_.push_back({StepKind::kSendAwaitAck, Packet{kCts, 0, false, {}}});
  steps_.push_back({StepKind::kAwaitData, {}});
  steps_.push_back({StepKind::kAwaitEot, {}});
}

void LinkEngine::StoreReceivedVariable(const Packet& data) {
  // The announced size was checked; the data decides, so check again.
  if (fault_.out_of_memory || !memory_.Fits(incoming_.name, data.data.size())) {
    exchange_.end = ExchangeEnd::kRefused;
    exchange_.why = "out of memory";
    // The wait for EOT is replaced by a SKIP/EXIT, sent in place of the data's ACK. The exchange
    // stays open until that is acknowledged.
    steps_.clear();
    step_ = 0;
    step_queued_ = false;
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kSkipExit, {kOutOfMemoryCode})});
    RunSteps();
    return;
  }
  incoming_.data = data.data;
  // Read before the move below empties incoming_.
  exchange_.data_bytes = incoming_.data.size();
  memory_.Store(std::move(incoming_));
  incoming_ = {};
  // Queued after the store, so the other side sees an ACK only for data that is in memory.
  Queue(Ack(data.length), false);
  NextStep();
}

}  // namespace vcalc
