// Runs a built program as a user would: in a directory, with KAVIK_ variables
// of the test's choosing (none inherited), its standard output and error
// captured through pipes, or with a pseudo-terminal as its terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal_restore.h"

extern char** environ;

namespace testing_support {

struct BinaryResult {
  int exit_code = -1;  // -1 when it died of a signal
  int signal = 0;      // the signal it died of
  bool timed_out = false;
  std::string out;  // standard output (all output under a terminal)
  std::string err;
};

using EnvSettings = std::map<std::string, std::string>;

inline std::vector<std::string> ChildEnvironment(const EnvSettings& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("KAVIK_") || entry.starts_with("TERM=")) continue;
    // A setting of the test's own replaces the inherited one.
    if (settings.contains(entry.substr(0, entry.find('=')))) continue;
    env.push_back(entry);
  }
  for (const auto& [name, value] : settings) env.push_back(name + "=" + value);
  return env;
}

// What a child runs, made ready before the fork: a test that runs programs
// from several threads at once may allocate nothing between fork and exec.
class ChildExec {
 public:
  ChildExec(const std::string& binary, const std::vector<std::string>& args, std::string dir,
            const EnvSettings& settings)
      : binary_(binary), dir_(std::move(dir)), env_(ChildEnvironment(settings)) {
    args_.push_back(binary);
    args_.insert(args_.end(), args.begin(), args.end());
    for (std::string& arg : args_) argv_.push_back(arg.data());
    argv_.push_back(nullptr);
    for (std::string& entry : env_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    why_ = "cannot run " + binary_ + ": ";
  }
  // argv and envp point into the strings it holds.
  ChildExec(const ChildExec&) = delete;
  ChildExec& operator=(const ChildExec&) = delete;

  [[noreturn]] void Run() const {
    if (::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::execve(binary_.c_str(), argv_.data(), envp_.data());
    // For the test's failure message (standard error is the test's pipe);
    // the untranslated text needs no locale in the forked child.
    const char* cause = ::strerrordesc_np(errno);
    const std::string_view parts[] = {why_, cause != nullptr ? cause : "?", "\n"};
    for (std::string_view part : parts) {
      [[maybe_unused]] const ssize_t put = ::write(2, part.data(), part.size());
    }
    ::_exit(127);
  }

 private:
  std::string binary_;
  std::string dir_;
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  std::string why_;
};

[[noreturn]] inline void ExecChild(const std::string& binary, const std::vector<std::string>& args,
                                   const std::string& dir, const EnvSettings& settings) {
  ChildExec(binary, args, dir, settings).Run();
}

// Held from making a child's descriptors to its fork, and each of them made
// close-on-exec: a child forked by another thread meanwhile then holds none
// of them open (a pipe that never ends, a terminal that never hangs up).
inline std::mutex& SpawnMutex() {
  static std::mutex mutex;
  return mutex;
}

inline void CloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Nothing behind any port, whatever the host has; extra settings replace
// these (the one port a test uses, say).
inline EnvSettings NoPorts(const EnvSettings& extra = {}) {
  EnvSettings env = {{"KAVIK_LPT1", "none"}, {"KAVIK_LPT2", "none"}, {"KAVIK_LPT3", "none"},
                     {"KAVIK_COM1", "none"}, {"KAVIK_COM2", "none"}, {"KAVIK_COM3", "none"},
                     {"KAVIK_COM4", "none"}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

// The virtual TI-86 on LPT1 at no pace and nothing behind the other ports.
inline EnvSettings QuietPorts(const EnvSettings& extra = {}) {
  EnvSettings env = NoPorts({{"KAVIK_LPT1", "virtual"}, {"KAVIK_VIRTUALPACE", "instant"}});
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

inline std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

inline void Finish(pid_t pid, int status, BinaryResult* result) {
  (void)pid;
  if (WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Standard input is /dev/null; stdout and stderr are pipes.
// before_exec runs in the child (a resource limit, say).
inline BinaryResult RunBinary(const std::string& binary, const std::vector<std::string>& args,
                              const std::string& dir, const EnvSettings& settings,
                              int timeout_ms = 60'000,
                              const std::function<void()>& before_exec = {}) {
  BinaryResult result;
  const ChildExec child(binary, args, dir, settings);
  int out_pipe[2];
  int err_pipe[2];
  std::unique_lock<std::mutex> spawning(SpawnMutex());
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (before_exec) before_exec();
    child.Run();
  }
  spawning.unlock();
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  const std::int64_t deadline = NowMs() + timeout_ms;
  int open_count = 2;
  while (open_count > 0) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Finish(pid, status, &result);
  return result;
}

struct PtyRun {
  BinaryResult result;
  bool modes_restored = false;  // the terminal's modes after the run equal those before
  std::string modes_changed;    // which of them differ, "" when none
  int unread_input = 0;         // bytes typed that the program left unread
};

// What a test sees of a run under a terminal as the output comes: the output so
// far and the process; it may type into the terminal by returning bytes.
using PtyWatcher = std::function<std::string(const std::string& so_far, pid_t pid)>;

// The program runs with a new pseudo-terminal as its controlling terminal and
// standard input, output and error.
inline PtyRun RunInPty(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& dir, EnvSettings settings, int rows, int columns,
                       const PtyWatcher& on_output, int timeout_ms = 60'000) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (!settings.contains("TERM")) settings["TERM"] = "xterm";
  const ChildExec child(binary, args, dir, settings);
  std::unique_lock<std::mutex> spawning(SpawnMutex());
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  CloseOnExec(master);
  CloseOnExec(slave);
  termios before{};
  ::tcgetattr(slave, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    child.Run();
  }
  spawning.unlock();
  const std::int64_t deadline = NowMs() + timeout_ms;
  int status = 0;
  bool exited = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 20) > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        run.result.out.append(buffer, static_cast<std::size_t>(got));
        if (on_output) {
          const std::string typed = on_output(run.result.out, pid);
          if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0) break;
        }
        continue;
      }
    }
    if (exited) break;  // drained what was left after the exit
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      continue;
    }
    if (NowMs() > deadline) {
      run.result.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
  }
  Finish(pid, status, &run.result);
  termios after{};
  ::tcgetattr(slave, &after);
  run.modes_changed = TtyModesChanged(before, after);
  run.modes_restored = run.modes_changed.empty();
  ::ioctl(slave, FIONREAD, &run.unread_input);
  ::close(master);
  ::close(slave);
  return run;
}

}  // namespace testing_support
