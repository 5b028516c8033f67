// The user at the virtual TI-86's keys, as steps of the link engine: a backup
// or variables sent from the LINK menu, and the answer to a restore the PC
// offers (the calculator asks before it takes one).
#include <utility>

#include "vcalc/backup_image.h"
#include "vcalc/link_engine.h"
#include "vcalc/packet_codes.h"

namespace vcalc {

using namespace packet;

void LinkEngine::set_action(const UserAction& action) {
  action_ = action;
  action_at_ns_ = kNoDeadline;
  action_armed_ = false;
  action_done_ = false;
}

void LinkEngine::StartActionAt(std::int64_t at_ns) {
  action_at_ns_ = at_ns;
  action_armed_ = true;
}

bool LinkEngine::ActionPending() const { return action_.Sends() && action_armed_ && !action_done_; }

void LinkEngine::StartAction(std::int64_t now_ns) {
  action_done_ = true;
  Abandon("the calculator's user started a send");
  last_activity_ns_ = now_ns;
  switch (action_.kind) {
    case UserAction::Kind::kSendBackup:
      QueueBackupSend();
      break;
    case UserAction::Kind::kSendVariables:
      QueueVariableSend(action_.names);
      break;
    case UserAction::Kind::kSendAll: {
      std::vector<std::string> names;
      for (const Variable& variable : memory_.variables()) names.push_back(variable.name);
      QueueVariableSend(names);
      break;
    }
    default:
      return;
  }
  RunSteps();
}

void LinkEngine::QueueBackupSend() {
  BackupParts parts = EncodeBackup(memory_);
  OpenExchange(ExchangeKind::kBackup, {});
  steps_.push_back({StepKind::kSendAwaitAck, WithData(kVar, BackupHeader(parts))});
  const std::size_t accept = steps_.size();
  steps_.push_back({StepKind::kAwaitAccept, {}});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The third part goes only when the user data pass 64 KB.
    if (i == 2 && parts[i].empty()) continue;
    exchange_.data_bytes += parts[i].size();
    ++exchange_.parts;
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kData, std::move(parts[i]))});
  }
  // Skipped or refused: nothing more of the backup goes.
  steps_[accept].skip_to = steps_.size();
}

void LinkEngine::QueueVariableSend(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The user can select only what is there.
    const Variable* variable = memory_.Find(name);
    if (variable == nullptr) continue;
    std::vector<std::uint8_t> header;
    header.reserve(4 + variable->name.size());
    header.push_back(static_cast<std::uint8_t>(variable->data.size() & 0xFF));
    header.push_back(static_cast<std::uint8_t>(variable->data.size() >> 8));
    header.push_back(variable->type);
    header.push_back(static_cast<std::uint8_t>(variable->name.size()));
    header.insert(header.end(), variable->name.begin(), variable->name.end());
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kVar, std::move(header))});
    steps_.back().opens = true;
    const std::size_t accept = steps_.size();
    steps_.push_back({StepKind::kAwaitAccept, {}});
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kData, variable->data)});
    steps_.back().closes = true;
    steps_[accept].skip_to = steps_.size();
  }
  steps_.push_back({StepKind::kSendAwaitAck, Packet{kEot, 0, false, {}}});
}

void LinkEngine::TakeAcceptance(const Packet& packet) {
  Queue(Ack(packet.length), false);
  if (packet.command == kCts) {
    NextStep();
    return;
  }
  const std::uint8_t code = packet.data.empty() ? kExitCode : packet.data[0];
  if (exchange_open_) {
    exchange_.why = code == kSkipCode ? "skipped by the other side" : "refused by the other side";
    CloseExchange(ExchangeEnd::kRefused, nullptr);
  }
  if (code == kSkipCode) {
    step_ = steps_[step_].skip_to;
    step_queued_ = false;
    resends_ = 0;
    RunSteps();
    return;
  }
  // EXIT (or any other refusal): the user's transfer ends; the ACK still goes.
  steps_.clear();
  step_ = 0;
  step_queued_ = false;
}

void LinkEngine::AnswerRestore(const Packet& header) {
  Abandon("a restore began");
  OpenExchange(ExchangeKind::kRestore, {});
  const std::vector<std::uint8_t>& d = header.data;
  const bool beyond_64k = (d[5] | d[6] << 8) != 0;
  parts_expected_ = beyond_64k ? 4 : 3;
  parts_.clear();
  steps_.push_back({StepKind::kSend, Ack(header.length)});
  steps_.push_back({StepKind::kPause, {}, 0, kConfirmDelayNs});
  if (action_.kind == UserAction::Kind::kRefuseBackup) {
    exchange_.end = ExchangeEnd::kRefused;
    steps_.push_back({StepKind::kSendAwaitAck, WithData(kSkipExit, {kExitCode})});
  } else {
    steps_.push_back({StepKind::kSendAwaitAck, Packet{kCts, 0, false, {}}});
    for (std::size_t i = 0; i < parts_expected_; ++i) steps_.push_back({StepKind::kAwaitPart, {}});
  }
  RunSteps();
}

void LinkEngine::StorePart(const Packet& data) {
  parts_.push_back(data.data);
  Queue(Ack(data.length), false);
  if (parts_.size() == parts_expected_) {
    BackupParts parts;
    parts[0] = std::move(parts_[0]);
    parts[1] = std::move(parts_[1]);
    if (parts_expected_ == 4) parts[2] = std::move(parts_[2]);
    parts[3] = std::move(parts_.back());
    parts_.clear();
    Memory restored;
    if (!DecodeBackup(parts, &restored)) {
      // Not a backup of this calculator's layout: it cannot be made sense of,
      // and the calculator ends up as after a memory reset.
      restored = Memory();
      restored.set_capacity_bytes(memory_.capacity_bytes());
      exchange_.why = "not a backup of this calculator's layout, memory cleared";
    }
    memory_.Replace(std::move(restored));
  }
  NextStep();
}

}  // namespace vcalc
