#include "machine/host/host_pc.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "machine/host/cp437.h"

namespace machine {
namespace {

// Console text as plain UTF-8 on a stream: the transcript of the run.
class PlainTextView final : public ScreenObserver {
 public:
  explicit PlainTextView(std::FILE* out) : out_(out) {}
  void OnConsoleText(std::string_view text) override {
    const std::string utf8 = Cp437ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), out_);
  }
  void Flush() { std::fflush(out_); }

 private:
  std::FILE* out_;
};

std::int64_t LocalTimeOfDayNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * kNsPerSecond + now.tv_nsec;
}

}  // namespace

std::unique_ptr<EmulatedPc> MakeHostPc(const HostSetup& setup) {
  PcOptions options;
  options.real_clock = true;
  options.start_time_of_day_ns = LocalTimeOfDayNs();
  options.program_name = setup.program_name;
  options.command_tail = MakeCommandTail(setup.args);
  options.clamp_cursor = setup.clamp_cursor;
  auto pc = std::make_unique<EmulatedPc>(options);
  pc->files().set_stdout_fd(STDOUT_FILENO);
  pc->set_keyboard(std::make_unique<AlwaysKeyboard>());
  // The view lives as long as the process: Terminate never returns.
  static PlainTextView* view = nullptr;
  view = new PlainTextView(stdout);
  pc->screen().set_observer(view);
  pc->set_exit_handler([](std::uint8_t code) {
    view->Flush();
    std::exit(code);
  });
  return pc;
}

}  // namespace machine
