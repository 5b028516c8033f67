// The server behind kavik-vcalc: the virtual TI-86 answering on a line (a
// pseudo-terminal or a tty) in real time. Bytes from the line go to the link
// engine as they arrive, its answers go back as fast as the line takes them,
// one line for each exchange goes to the log, and the memory is saved before
// the calculator acknowledges what changed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vcalc/memory.h"
#include "vcalc/virtual_ti86.h"

namespace vcalc {

// The line as the server uses it (a host tty: machine::LinkTty).
class ServedLine {
 public:
  virtual ~ServedLine() = default;
  virtual int fd() const = 0;
  // For messages: the path the other side opens.
  virtual const std::string& name() const = 0;
  // Nanoseconds a byte takes on the wire; 0 when the line has no pace.
  virtual std::int64_t byte_time_ns() const = 0;
  // Bytes read (0: none waiting), or -1 with *error set when the line is gone.
  virtual long Read(std::uint8_t* buffer, std::size_t size, std::string* error) = 0;
  // 1 when the byte was taken, 0 when the line is full for now, -1 with
  // *error set when the line is gone.
  virtual int WriteByte(std::uint8_t value, std::string* error) = 0;
  // Waits until what was written has left.
  virtual void Drain() = 0;
  // Drops what was written and not yet read by the other side.
  virtual void DiscardUnread() = 0;
};

struct PtyServerSetup {
  // End after the first exchange that completes (a send from the LINK menu:
  // after its last variable).
  bool once = false;
  // Enter read here starts the user's send again; -1: no keys.
  int keys_fd = -1;
  // Readable: end the run (a signal's self-pipe); -1: none.
  int stop_fd = -1;
  // One line per exchange, and the lines for the user.
  std::function<void(std::string_view line)> log;
  // Why the server ends with a failure.
  std::function<void(std::string_view message)> complain;
  // Keeps the memory; false with *error when it cannot.
  std::function<bool(const Memory& memory, std::string* error)> save;
};

// Each time Enter is pressed with no send of the user's to start.
inline constexpr char kEnterWithoutAction[] =
    "no send to start: Enter starts the send that --action send-backup, send:NAME,NAME... or "
    "send-all sets up (see kavik-vcalc --help)";

class PtyServer {
 public:
  // The clock the calculator was built with times everything.
  PtyServer(ServedLine& line, VirtualTi86& calc, PtyServerSetup setup);
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Until the stop descriptor, --once or a failure ends it: true when it ended
  // with the memory kept, false (after complain) when the line or the memory
  // failed.
  bool Run();

 private:
  std::int64_t Now() const { return calc_.clock().NowNs(); }
  bool Done() const;
  bool Stalled() const;
  int WaitMs(std::int64_t now) const;
  void StopWithinByte();
  void ReadKeys();
  bool ReadLine();
  bool Flush(std::int64_t now);
  bool SaveIfChanged();

  ServedLine& line_;
  VirtualTi86& calc_;
  PtyServerSetup setup_;
  int keys_ = -1;
  bool completed_ = false;
  std::int64_t wire_free_ns_ = 0;
  std::int64_t stalled_since_ns_ = 0;
  std::int64_t linger_until_ns_ = -1;
};

}  // namespace vcalc
