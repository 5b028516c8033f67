/*
 * Puts a factory on the mapped port at construction and leaves the costly part to Start, which the
 * factory calls: building the calculator, parsing its fault and action, and taking its memory
 * file. Start also registers SaveAtExit, which writes the memory back if it changed. The factories
 * and the exit hook capture this, so the object must stay alive until the run ends.
 */
#include "app/setup/virtual_calculator.h"

#include <cstdio>

#include "machine/plug_on_use.h"
#include "platform/exit_code.h"
#include "platform/visible_text.h"
#include "vcalc/fault_plan.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/user_action.h"

namespace app {

VirtualCalculator::VirtualCalculator(machine::HostRun& run, std::string name)
    : run_(run), name_(std::move(name)) {
  const std::string port = run_.mapping().VirtualPort();
  if (port.empty()) return;
  // The port number is the fourth character: for "LPT1", '1' - '0' gives 1.
  const int n = port[3] - '0';
  if (port.starts_with("LPT")) {
    auto make = [this] { return Start().TwoWireEnd(); };
    run_.pc().lpt(n).Plug(std::make_unique<machine::ParallelLinesOnUse>(make));
  } else {
    auto make = [this] { return std::make_unique<vcalc::GraphLinkEnd>(Start().engine()); };
    run_.pc().PlugSerial(n, std::make_unique<machine::SerialLineOnUse>(make));
  }
}

vcalc::VirtualTi86& VirtualCalculator::Start() {
  const machine::HostMapping& mapping = run_.mapping();
  calc_ = std::make_unique<vcalc::VirtualTi86>(run_.pc().clock());
  calc_->set_latency_ns(
      mapping.virtual_pace == machine::VirtualPace::kReal ? vcalc::kRealisticLatencyNs : 0);
  if (!mapping.virtual_fault.empty()) {
    const vcalc::FaultPlan plan = vcalc::FaultPlan::Parse(mapping.virtual_fault);
    if (!plan.ok()) {
      run_.Fail("VirtualFault=" + mapping.virtual_fault + ": " + plan.error() +
                " (see the manual page for the fault names)");
    }
    calc_->set_fault(plan);
  }
  if (!mapping.virtual_action.empty()) {
    const vcalc::ParsedAction parsed = vcalc::ParseAction(mapping.virtual_action);
    if (!parsed.ok()) {
      run_.Fail("VirtualAction=" + mapping.virtual_action + ": " + parsed.error +
                " (see the manual page for the actions)");
    }
    calc_->set_action(parsed.action);
  }
  std::string error;
  file_ = CalcMemoryFile::Take(mapping.virtual_memory, &calc_->memory(), &error);
  if (file_ == nullptr) run_.Fail(error);
  // Registered here and not in the constructor, so a run that never calls Start has no save to
  // make and no null calc_ to read.
  run_.AtExit([this](int code) { return SaveAtExit(code); });
  return *calc_;
}

// An exit code that already reports a failure is kept: when saving fails, 0 is replaced but 3
// stays 3.
int VirtualCalculator::SaveAtExit(int code) {
  if (!calc_->memory().changed()) return code;
  std::string error;
  if (file_->Save(calc_->memory(), &error)) return code;
  std::fprintf(stderr, "%s: %s\n", name_.c_str(), VisibleHostText(error).c_str());
  // A run whose memory could not be kept ends as every other failure of
  // what stands behind a port.
  return code == 0 ? ExitStatus(ExitCode::kPortUnusable) : code;
}

}  // namespace app
