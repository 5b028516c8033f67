// What both programs' main does on Linux: build the host machine from the host
// mapping, put the virtual TI-86 on the port mapped to it (its memory kept in
// a file between runs), install the machine and run the program's entry.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "front/program_entry.h"
#include "machine/host/run/file_lock.h"
#include "machine/host/run/host_pc.h"
#include "machine/host/run/host_usage.h"
#include "machine/host/run/port_report.h"
#include "machine/replacement_file.h"
#include "platform/exit_code.h"
#include "platform/machine.h"
#include "tui/full_screen.h"
#include "vcalc/graphlink_end.h"
#include "vcalc/virtual_ti86.h"

namespace app {

// A run whose virtual calculator memory could not be kept ends as every other
// failure of what stands behind a port.
inline constexpr int kMemoryNotKept = ExitStatus(ExitCode::kPortUnusable);
// How long a run waits for another run to let go of the memory file.
inline constexpr int kMemoryLockWaitMs = 1000;

inline bool IsEmptyFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_size == 0;
}

inline void PlugVirtualCalculator(machine::HostRun& run) {
  const machine::HostMapping& mapping = run.mapping();
  const std::string port = mapping.VirtualPort();
  if (port.empty()) return;
  // Lives as long as the process: the machine's port refers to it. Held in a
  // static so that a run ending early leaves nothing unreachable behind.
  static vcalc::VirtualTi86* calc = nullptr;
  calc = new vcalc::VirtualTi86(run.pc().clock());
  calc->set_latency_ns(
      mapping.virtual_pace == machine::VirtualPace::kReal ? vcalc::kRealisticLatencyNs : 0);
  if (!mapping.virtual_fault.empty()) {
    const vcalc::FaultPlan plan = vcalc::FaultPlan::Parse(mapping.virtual_fault);
    if (!plan.ok()) {
      run.Fail("VirtualFault=" + mapping.virtual_fault + ": " + plan.error() +
               " (see the manual page for the fault names)");
    }
    calc->set_fault(plan);
  }
  if (!mapping.virtual_action.empty()) {
    const vcalc::ParsedAction parsed = vcalc::ParseAction(mapping.virtual_action);
    if (!parsed.ok()) {
      run.Fail("VirtualAction=" + mapping.virtual_action + ": " + parsed.error +
               " (see the manual page for the actions)");
    }
    calc->set_action(parsed.action);
  }

  const std::string path = mapping.virtual_memory;
  // Looked at before the lock opens it: a FIFO would wait for a writer, and a
  // device or folder is no memory to load or replace.
  if (const FileKind kind = machine::KindOfPath(path); !IsFileOrNone(kind)) {
    run.Fail("the virtual TI-86's memory file " + path + " is " + std::string(FileKindText(kind)) +
             ", not a file");
  }
  // Held until the process ends: one run at a time on a virtual calculator.
  static int memory_lock = -1;
  memory_lock = machine::LockFile(path, kMemoryLockWaitMs);
  if (memory_lock < 0) {
    run.Fail(errno == EWOULDBLOCK
                 ? "the virtual TI-86's memory file " + path +
                       " is held by another program (another run on the same virtual "
                       "calculator); try again when it has ended"
                 : "cannot open the virtual TI-86's memory file " + path + ": " +
                       std::strerror(errno));
  }
  vcalc::Memory memory = vcalc::DemoMemory();
  // The lock made the file if it was missing; empty, it holds no memory yet.
  if (!IsEmptyFile(memory_lock)) {
    if (!vcalc::LoadMemory(path, &memory)) {
      const int error = errno;
      run.Fail("cannot load the virtual TI-86's memory from " + path + ": " +
               (::access(path.c_str(), R_OK) != 0 ? std::strerror(error)
                                                  : "not a valid TI-86 group file") +
               "; move it away to start again from the demo memory");
    }
  } else if (!vcalc::SaveMemory(path, memory)) {
    run.Fail("cannot create the virtual TI-86's memory file " + path + ": " + std::strerror(errno));
  } else if (!machine::LocksFile(memory_lock, path)) {
    // Saved through a new file: the lock moves to it.
    const int old_lock = memory_lock;
    memory_lock = machine::LockFile(path, kMemoryLockWaitMs);
    ::close(old_lock);
    if (memory_lock < 0) {
      run.Fail("the virtual TI-86's memory file " + path + " is held by another program");
    }
  }
  calc->memory() = memory;
  calc->memory().clear_changed();

  if (port.starts_with("LPT")) {
    run.pc().lpt(port[3] - '0').Plug(calc->TwoWireEnd());
  } else {
    run.pc().PlugSerial(port[3] - '0', std::make_unique<vcalc::GraphLinkEnd>(calc->engine()));
  }

  run.AtExit([path](int code) {
    if (!calc->memory().changed()) return code;
    if (vcalc::SaveMemory(path, calc->memory())) return code;
    std::fprintf(stderr, "kavik-ti: cannot save the virtual TI-86's memory to %s: %s\n",
                 path.c_str(), std::strerror(errno));
    return code == 0 ? kMemoryNotKept : code;
  });
}

[[noreturn]] inline void RunHostProgram(int argc, char** argv, const char* default_name,
                                        bool clamp_cursor) {
  machine::HostSetup setup;
  setup.program_name = argc > 0 ? argv[0] : default_name;
  setup.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  setup.clamp_cursor = clamp_cursor;
  machine::AnswerHostOptions(setup.args, default_name);
  if (machine::IsPortsRequest(setup.args)) std::exit(machine::ReportPorts(setup.program_name));
  machine::HostRun& run = machine::HostRun::Start(setup);
  PlugVirtualCalculator(run);
  InstallMachine(&run.pc());
  FullScreenMode = RunFullScreen;
  ProgramEntry();
}

}  // namespace app
