// The SilverLink USB cable behind an emulated UART, through libusb-1.0. The
// cable moves link bytes transparently, so the program's serial path drives it
// as it drives a GraphLink; but it is no UART: characters pass as fast as the
// cable takes and delivers them, and DTR and RTS mean nothing to it. The cable
// is opened when the program first raises a modem line or sends, and given
// back (interface released, device closed) on every way out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/serial_line.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace machine {

inline constexpr std::uint16_t kSilverLinkVendor = 0x0451;
inline constexpr std::uint16_t kSilverLinkProduct = 0xE001;

struct UsbAddress {
  int bus = 0;
  int address = 0;
  bool operator==(const UsbAddress&) const = default;
};

// "3:7" as written after silverlink:; nullopt for anything else.
std::optional<UsbAddress> ParseUsbAddress(std::string_view text);
std::string UsbAddressText(const UsbAddress& address);

struct SilverLinkSearch {
  bool usb_available = false;
  std::vector<UsbAddress> found;  // in the USB library's order
};

// The SilverLinks plugged in now; touches none of them.
SilverLinkSearch FindSilverLinks();

class SilverLinkLine final : public SerialLine {
 public:
  // address: the cable at that bus and device number, or nullopt for the
  // first one found. on_failure gets the message when the cable cannot be
  // found, opened or claimed; the host ends the run there. Should it return,
  // the line acts as one with nothing plugged in. A cable unplugged during
  // the run goes quiet, as a calculator that stops answering.
  SilverLinkLine(std::string port_name, std::optional<UsbAddress> address,
                 std::function<void(const std::string&)> on_failure);
  ~SilverLinkLine() override;
  SilverLinkLine(const SilverLinkLine&) = delete;
  SilverLinkLine& operator=(const SilverLinkLine&) = delete;

  void Connect(SerialPortEnd* port) override;
  void TransmitChar(std::uint8_t value, const SerialFormat& format) override;
  void SetModemControl(bool dtr, bool rts) override;
  std::int64_t ShiftTimeNs(const SerialFormat&) const override;
  void CharTaken() override;

  bool is_open() const { return handle_ != nullptr; }
  // The cable went away during the run.
  bool lost() const { return lost_; }
  // Opens and claims the cable, then gives it back at once; false (and the
  // message through on_failure) when that fails.
  bool Probe();
  // Sends what the program wrote and the cable still holds, cancels the
  // read under way, releases the interface and closes the device; the next
  // use opens it again.
  void Release();
  // Waits in libusb until a read comes back or wait_ns have passed.
  void WaitNs(std::int64_t wait_ns);

  // What the messages call it: "the SilverLink USB cable at USB 3:7".
  std::string CableText() const;

 private:
  bool Open();
  void Fail(const char* step, int usb_error);
  void Lose();
  void SubmitRead();
  void ReadDone();
  static void ReadCallback(libusb_transfer* transfer);
  void HandleEvents();
  void SchedulePoll();
  void Poll();
  void ScheduleFlush();
  void Flush();

  std::string port_name_;
  std::optional<UsbAddress> address_;
  std::optional<UsbAddress> opened_at_;
  std::function<void(const std::string&)> on_failure_;
  SerialPortEnd* port_ = nullptr;
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  bool claimed_ = false;
  libusb_transfer* read_ = nullptr;
  bool read_pending_ = false;
  unsigned char read_buffer_[32] = {};
  bool failed_ = false;
  bool lost_ = false;
  bool lost_told_ = false;
  std::deque<std::uint8_t> received_;
  std::int64_t gather_until_ns_ = 0;  // the cable gathers bytes until then
  std::vector<std::uint8_t> unsent_;
  Timer poll_timer_{[this] { Poll(); }};
  Timer flush_timer_{[this] { Flush(); }};
};

}  // namespace machine
