// Fault plans: the ways the virtual TI-86 can be told to misbehave, settable
// per test and by name (the host maps its VirtualFault setting through Parse).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcalc {

// Names Parse accepts; several can be joined with commas ("machine-id:85,busy").
//   ""/"none"            no fault
//   off                  switched off: no answer at all
//   busy                 silent while running a program: takes no bit
//   notready             answers the ready check 86 56 00 01 and nothing else
//   stop-after:N         stops for good after the Nth byte it moves (either
//                        way, counted from when the plan is set); 0 = at once
//   stop-after:N.K       the same, but K bits (1..7) into the next byte
//   ...:hold / :hold0 / :hold1   and from then on holds line 0 (or 1) low
//   bad-checksum:N       its Nth packet with data (VAR, DATA, SKIP/EXIT, in
//                        the order it sends them) goes out with a wrong
//                        checksum once; bad-checksum:N:K for K times running
//   bad-checksum:always  every packet with data, every time
//   out-of-memory        refuses every request to send (SKIP/EXIT 03)
//   machine-id:85        sends with machine ID 0x85 (any hex byte)
//   ack-length-zero      its ACKs carry length 00 00
//   resend-whole-packet  after the PC's ERR, resends header, data and checksum
class FaultPlan {
 public:
  struct BadChecksum {
    int packet = 0;  // 1-based
    int times = 1;
  };

  // An unknown name or a bad number gives a plan with ok() false and error()
  // saying what was wrong; it never crashes.
  static FaultPlan Parse(std::string_view text);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Whether the transmission-th sending (1-based) of the packet-th packet with
  // data (1-based) gets a wrong checksum.
  bool ChecksumIsBad(int packet, int transmission) const;

  bool off = false;
  bool busy = false;
  bool not_ready = false;
  bool out_of_memory = false;
  bool ack_length_zero = false;
  bool resend_whole_packet = false;
  bool bad_checksum_always = false;
  std::uint8_t machine_id = 0x86;
  std::int64_t stop_after_bytes = -1;  // -1 = never
  int stop_after_bits = 0;             // bits into the next byte
  int held_line = -1;                  // -1 = none, else 0 or 1
  std::vector<BadChecksum> bad_checksums;

 private:
  std::string error_;
};

}  // namespace vcalc
