#include "machine/host/lines/silverlink_line.h"

#include <libusb.h>
#include <sys/time.h>

#include <charconv>
#include <cstdio>

#include "machine/clock.h"
#include "machine/event_queue.h"
#include "machine/host/run/device_error.h"
#include "platform/visible_text.h"

namespace machine {
namespace {

constexpr int kConfiguration = 1;
constexpr int kInterface = 0;
constexpr unsigned char kBulkOut = 0x02;
constexpr unsigned char kBulkIn = 0x81;
constexpr int kPacketSize = 32;
constexpr unsigned kWriteTimeoutMs = 1500;
// A character the UART passes on to the cable takes no wire time; this only
// keeps the UART's transmit interrupt after the write that caused it.
constexpr std::int64_t kShiftNs = 2'000;
// Received characters go to the UART each as soon as the program has read
// the last; this is in case it never does.
constexpr std::int64_t kCharGapNs = 100'000;
// While nothing waits, a program that only waits sleeps in libusb until a
// read comes back; this catches reads that come back while it runs.
constexpr std::int64_t kIdlePollNs = 4'000'000;
// Once a read brings bytes, the cable gathers the next ones in its buffer
// for this long before the line reads again, so that a stream wakes the
// program once a few bytes rather than once each.
constexpr std::int64_t kGatherNs = 4'000'000;
// The program writes a packet's bytes back to back: they go out together
// unless no next one follows within this time.
constexpr std::int64_t kFlushDelayNs = 300'000;
// How long the end of a run waits for the cancelled read to come back.
constexpr int kCancelWaitRounds = 20;

UsbProblem ProblemOf(int usb_error) {
  switch (usb_error) {
    case LIBUSB_ERROR_ACCESS:
      return UsbProblem::kAccess;
    case LIBUSB_ERROR_BUSY:
      return UsbProblem::kBusy;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return UsbProblem::kNotFound;
    default:
      return UsbProblem::kOther;
  }
}

std::string ErrorText(int usb_error) {
  switch (usb_error) {
    case LIBUSB_ERROR_ACCESS:
      return "access refused";
    case LIBUSB_ERROR_BUSY:
      return "the interface is busy";
    case LIBUSB_ERROR_NO_DEVICE:
      return "the cable is gone";
    case LIBUSB_ERROR_NOT_FOUND:
      return "none is plugged in";
    default:
      return libusb_error_name(usb_error);
  }
}

bool IsSilverLink(libusb_device* device) {
  libusb_device_descriptor descriptor{};
  return libusb_get_device_descriptor(device, &descriptor) == 0 &&
         descriptor.idVendor == kSilverLinkVendor && descriptor.idProduct == kSilverLinkProduct;
}

UsbAddress AddressOf(libusb_device* device) {
  return UsbAddress{libusb_get_bus_number(device), libusb_get_device_address(device)};
}

}  // namespace

std::optional<UsbAddress> ParseUsbAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  UsbAddress address;
  const std::string_view bus = text.substr(0, colon);
  const std::string_view number = text.substr(colon + 1);
  const auto bus_end = std::from_chars(bus.data(), bus.data() + bus.size(), address.bus);
  const auto number_end =
      std::from_chars(number.data(), number.data() + number.size(), address.address);
  if (bus.empty() || number.empty() || bus_end.ec != std::errc() ||
      bus_end.ptr != bus.data() + bus.size() || number_end.ec != std::errc() ||
      number_end.ptr != number.data() + number.size() || address.bus < 1 || address.bus > 255 ||
      address.address < 1 || address.address > 127) {
    return std::nullopt;
  }
  return address;
}

std::string UsbAddressText(const UsbAddress& address) {
  return std::to_string(address.bus) + ":" + std::to_string(address.address);
}

SilverLinkSearch FindSilverLinks() {
  SilverLinkSearch search;
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return search;
  search.usb_available = true;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    if (IsSilverLink(list[i])) search.found.push_back(AddressOf(list[i]));
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return search;
}

SilverLinkLine::SilverLinkLine(std::string port_name, std::optional<UsbAddress> address,
                               std::function<void(const std::string&)> on_failure)
    : port_name_(std::move(port_name)), address_(address), on_failure_(std::move(on_failure)) {}

SilverLinkLine::~SilverLinkLine() { Release(); }

std::string SilverLinkLine::CableText() const {
  const std::optional<UsbAddress> at = opened_at_ ? opened_at_ : address_;
  if (!at) return "a SilverLink USB cable";
  return "the SilverLink USB cable at USB " + UsbAddressText(*at);
}

void SilverLinkLine::Release() {
  // The last bytes of an exchange (the final acknowledgement) must reach the
  // calculator before the cable is given back.
  flush_timer_.Cancel();
  poll_timer_.Cancel();
  if (!unsent_.empty()) Flush();
  if (lost_ && !lost_told_) {
    // The run's own end says the link failed; this says why. The terminal is
    // given back before the devices are.
    lost_told_ = true;
    std::fprintf(stderr, "kavik-ti: %s behind %s was unplugged during the run\n",
                 VisibleHostText(CableText()).c_str(), port_name_.c_str());
  }
  if (read_ != nullptr) {
    if (read_pending_) libusb_cancel_transfer(read_);
    for (int round = 0; read_pending_ && round < kCancelWaitRounds; ++round) {
      timeval wait{0, 50'000};
      libusb_handle_events_timeout_completed(context_, &wait, nullptr);
    }
    // A transfer the library still holds must not be freed under it.
    if (!read_pending_) libusb_free_transfer(read_);
    read_ = nullptr;
  }
  if (claimed_) libusb_release_interface(handle_, kInterface);
  claimed_ = false;
  if (handle_ != nullptr) libusb_close(handle_);
  handle_ = nullptr;
  if (context_ != nullptr && !read_pending_) libusb_exit(context_);
  context_ = nullptr;
  read_pending_ = false;
  received_.clear();
  unsent_.clear();
}

void SilverLinkLine::Fail(const char* step, int usb_error) {
  failed_ = true;
  Release();
  if (!on_failure_) return;
  UsbProblem problem = ProblemOf(usb_error);
  std::string detail = ErrorText(usb_error);
  if (usb_error == LIBUSB_ERROR_NOT_SUPPORTED) {
    problem = UsbProblem::kNotCable;
    detail = "another kind of device is at that address";
  }
  if (std::string_view(step) == "reach") {
    problem = UsbProblem::kUnavailable;
    detail = std::string("USB cannot be used here (") + libusb_error_name(usb_error) + ")";
  }
  on_failure_(UsbErrorMessage(port_name_, CableText(), step, problem, detail));
}

// Unplugged in the middle of a run: from now on the line is quiet, and the
// program's own time-outs end the exchange.
void SilverLinkLine::Lose() {
  lost_ = true;
  unsent_.clear();
}

bool SilverLinkLine::Open() {
  if (handle_ != nullptr) return true;
  if (failed_ || lost_) return false;
  if (const int result = libusb_init(&context_); result != 0) {
    context_ = nullptr;
    Fail("reach", result);
    return false;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  if (count < 0) {
    Fail("reach", static_cast<int>(count));
    return false;
  }
  libusb_device* chosen = nullptr;
  bool wrong_device = false;
  for (ssize_t i = 0; i < count && chosen == nullptr; ++i) {
    if (address_) {
      if (!(AddressOf(list[i]) == *address_)) continue;
      if (IsSilverLink(list[i])) {
        chosen = list[i];
      } else {
        wrong_device = true;
      }
    } else if (IsSilverLink(list[i])) {
      chosen = list[i];
    }
  }
  int result = LIBUSB_ERROR_NOT_FOUND;
  if (chosen != nullptr) {
    opened_at_ = AddressOf(chosen);
    result = libusb_open(chosen, &handle_);
  } else if (wrong_device) {
    result = LIBUSB_ERROR_NOT_SUPPORTED;
  }
  libusb_free_device_list(list, 1);
  if (result != 0) {
    handle_ = nullptr;
    Fail(chosen != nullptr ? "open" : "find", result);
    return false;
  }

  int configuration = 0;
  if (libusb_get_configuration(handle_, &configuration) != 0 || configuration != kConfiguration) {
    result = libusb_set_configuration(handle_, kConfiguration);
    if (result != 0) {
      Fail("configure", result);
      return false;
    }
  }
  result = libusb_claim_interface(handle_, kInterface);
  if (result != 0) {
    Fail("claim", result);
    return false;
  }
  claimed_ = true;
  // Both pipes start clean: the cable may hold a halt or data of an earlier
  // run.
  for (const unsigned char endpoint : {kBulkOut, kBulkIn}) {
    result = libusb_clear_halt(handle_, endpoint);
    if (result == LIBUSB_ERROR_NO_DEVICE) {
      Fail("reset the pipes of", result);
      return false;
    }
  }
  read_ = libusb_alloc_transfer(0);
  if (read_ == nullptr) {
    Fail("set up", LIBUSB_ERROR_NO_MEM);
    return false;
  }
  SubmitRead();
  if (port_ != nullptr) SchedulePoll();
  return true;
}

bool SilverLinkLine::Probe() {
  const bool opened = Open();
  Release();
  failed_ = false;
  opened_at_.reset();
  return opened;
}

// Always a whole packet: a shorter request would lose the rest of one.
void SilverLinkLine::SubmitRead() {
  if (read_ == nullptr || read_pending_ || lost_) return;
  libusb_fill_bulk_transfer(read_, handle_, kBulkIn, read_buffer_, kPacketSize, &ReadCallback, this,
                            0);
  const int result = libusb_submit_transfer(read_);
  if (result == 0) {
    read_pending_ = true;
  } else {
    Lose();
  }
}

void SilverLinkLine::ReadCallback(libusb_transfer* transfer) {
  static_cast<SilverLinkLine*>(transfer->user_data)->ReadDone();
}

void SilverLinkLine::ReadDone() {
  read_pending_ = false;
  switch (read_->status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
      // An empty read happens while the calculator is slow: read again.
      received_.insert(received_.end(), read_buffer_, read_buffer_ + read_->actual_length);
      if (read_->actual_length > 0 && port_ != nullptr) {
        gather_until_ns_ = port_->clock().NowNs() + kGatherNs;
      }
      break;
    case LIBUSB_TRANSFER_STALL:
      libusb_clear_halt(handle_, kBulkIn);
      break;
    case LIBUSB_TRANSFER_CANCELLED:
      return;
    default:
      Lose();
      return;
  }
  if (handle_ != nullptr) SubmitRead();
}

void SilverLinkLine::HandleEvents() {
  if (context_ == nullptr) return;
  timeval none{0, 0};
  libusb_handle_events_timeout_completed(context_, &none, nullptr);
}

void SilverLinkLine::WaitNs(std::int64_t wait_ns) {
  if (context_ == nullptr || !received_.empty()) return;
  if (port_ != nullptr && port_->clock().NowNs() < gather_until_ns_) {
    // The poll at the gathering's end bounds the wait.
    port_->clock().WaitUntilNs(port_->clock().NowNs() + wait_ns);
    return;
  }
  timeval wait{static_cast<time_t>(wait_ns / 1'000'000'000),
               static_cast<suseconds_t>(wait_ns % 1'000'000'000 / 1000)};
  libusb_handle_events_timeout_completed(context_, &wait, nullptr);
  if (!received_.empty() && port_ != nullptr) {
    poll_timer_.ArmAt(port_->events(), port_->clock().NowNs());
  }
}

void SilverLinkLine::Connect(SerialPortEnd* port) {
  poll_timer_.Cancel();
  if (flush_timer_.armed()) Flush();
  port_ = port;
  if (port_ != nullptr && handle_ != nullptr) SchedulePoll();
}

void SilverLinkLine::SetModemControl(bool dtr, bool rts) {
  // The lines mean nothing to the cable; raising one says the port is wanted.
  if (handle_ == nullptr && (dtr || rts)) Open();
}

std::int64_t SilverLinkLine::ShiftTimeNs(const SerialFormat&) const { return kShiftNs; }

void SilverLinkLine::TransmitChar(std::uint8_t value, const SerialFormat&) {
  if (!Open() || lost_) return;
  unsent_.push_back(value);
  if (unsent_.size() >= static_cast<std::size_t>(kPacketSize)) {
    Flush();
  } else {
    ScheduleFlush();
  }
}

void SilverLinkLine::ScheduleFlush() {
  if (flush_timer_.armed() || port_ == nullptr) return;
  flush_timer_.ArmAt(port_->events(), port_->clock().NowNs() + kFlushDelayNs);
}

void SilverLinkLine::Flush() {
  std::size_t done = 0;
  while (done < unsent_.size() && handle_ != nullptr && !lost_) {
    const int length = static_cast<int>(std::min<std::size_t>(unsent_.size() - done, kPacketSize));
    int moved = 0;
    const int result = libusb_bulk_transfer(handle_, kBulkOut, unsent_.data() + done, length,
                                            &moved, kWriteTimeoutMs);
    done += static_cast<std::size_t>(std::max(moved, 0));
    if (result == LIBUSB_ERROR_NO_DEVICE || result == LIBUSB_ERROR_IO) {
      Lose();
      break;
    }
    if (result == LIBUSB_ERROR_PIPE) {
      libusb_clear_halt(handle_, kBulkOut);
    } else if (result != 0) {
      // Nobody took the bytes in time (a calculator switched off): they are
      // gone, as on a wire with nobody at the far end.
      break;
    }
  }
  unsent_.clear();
}

void SilverLinkLine::SchedulePoll() {
  if (poll_timer_.armed() || port_ == nullptr || handle_ == nullptr) return;
  const std::int64_t now = port_->clock().NowNs();
  if (!received_.empty()) {
    poll_timer_.ArmAt(port_->events(), now + kCharGapNs);
  } else if (now < gather_until_ns_) {
    poll_timer_.ArmAt(port_->events(), gather_until_ns_);
  } else {
    poll_timer_.ArmAt(port_->events(), now + kIdlePollNs, Wake::kWhenAwake);
  }
}

void SilverLinkLine::CharTaken() {
  if (port_ == nullptr || received_.empty()) return;
  poll_timer_.ArmAt(port_->events(), port_->clock().NowNs());
}

void SilverLinkLine::Poll() {
  if (handle_ == nullptr || port_ == nullptr) return;
  if (received_.empty() && port_->clock().NowNs() >= gather_until_ns_) HandleEvents();
  // One character at a time, each once the UART has room for it.
  if (!received_.empty() && port_->ReceiverFree()) {
    const std::uint8_t value = received_.front();
    received_.pop_front();
    port_->ReceiveChar(value);
  }
  if (lost_ && received_.empty()) return;
  SchedulePoll();
}

}  // namespace machine
