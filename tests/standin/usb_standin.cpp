// A stand-in for libusb-1.0, loaded by LD_LIBRARY_PATH in place of the
// system's, so that the built program runs its real USB calls against a
// SilverLink whose far end is the virtual TI-86. It provides the functions the
// SilverLink bridge calls, and nothing else. Set through the environment:
//   KAVIK_STANDIN_USB          silverlink (default), absent, refused, busy, nousb
//   KAVIK_STANDIN_USB_ADDRESS  the cable's BUS:ADDRESS (default 3:7)
//   KAVIK_STANDIN_UNPLUG_AFTER the cable goes away after this many bytes
//   KAVIK_STANDIN_EMPTY_EVERY  every so many reads with data waiting come back
//                              empty first (default 3; 0 never)
//   KAVIK_STANDIN_PACE         bytes a second each way: default 2000, what a
//                              real TI-86 manages; 0 for no limit
// and the calculator's settings of standin_calculator.h.
#include <libusb.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "standin/standin_calculator.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

struct libusb_context {
  int unused = 0;
};
struct libusb_device {
  std::uint8_t bus = 0;
  std::uint8_t address = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};
struct libusb_device_handle {
  libusb_device* device = nullptr;
};

namespace {

constexpr int kPacketSize = 32;
constexpr std::size_t kCableBuffer = 64;

struct Cable {
  std::string mode = "silverlink";
  libusb_device hub{1, 1, 0x1d6b, 0x0002};
  libusb_device silverlink{3, 7, 0x0451, 0xe001};
  std::int64_t unplug_after = -1;
  std::int64_t moved = 0;
  bool unplugged = false;
  int empty_every = 3;
  int reads_with_data = 0;
  std::int64_t byte_ns = 0;
  std::int64_t next_out_ns = 0;
  std::int64_t next_in_ns = 0;     // when the calculator has taken the last byte
  std::int64_t engine_ns = 0;      // how far the calculator's time has run
  std::deque<std::uint8_t> to_pc;  // taken from the calculator, not yet read
  libusb_transfer* pending = nullptr;
  bool cancelled = false;
  std::unique_ptr<standin::StandInCalculator> calculator;
  int configuration = 0;
  bool claimed = false;
};

Cable& TheCable() {
  static Cable* cable = [] {
    auto* made = new Cable;
    if (auto mode = standin::Env("KAVIK_STANDIN_USB")) made->mode = *mode;
    if (auto at = standin::Env("KAVIK_STANDIN_USB_ADDRESS")) {
      const std::size_t colon = at->find(':');
      made->silverlink.bus = static_cast<std::uint8_t>(std::atoi(at->c_str()));
      made->silverlink.address = static_cast<std::uint8_t>(
          std::atoi(at->c_str() + (colon == std::string::npos ? 0 : colon + 1)));
    }
    made->unplug_after = standin::EnvNumber("KAVIK_STANDIN_UNPLUG_AFTER", -1);
    made->empty_every = static_cast<int>(standin::EnvNumber("KAVIK_STANDIN_EMPTY_EVERY", 3));
    const std::int64_t pace = standin::EnvNumber("KAVIK_STANDIN_PACE", 2000);
    made->byte_ns = pace > 0 ? 1'000'000'000 / pace : 0;
    return made;
  }();
  return *cable;
}

standin::StandInCalculator& Calculator() {
  Cable& cable = TheCable();
  if (!cable.calculator) cable.calculator = std::make_unique<standin::StandInCalculator>();
  return *cable.calculator;
}

void SleepNs(std::int64_t ns) {
  if (ns <= 0) return;
  timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  nanosleep(&wait, nullptr);
}

// Counts a byte through the cable; false once the cable is gone.
bool Move() {
  Cable& cable = TheCable();
  if (cable.unplugged) return false;
  if (cable.unplug_after >= 0 && cable.moved >= cable.unplug_after) {
    cable.unplugged = true;
    standin::Log("unplugged after " + std::to_string(cable.moved));
    return false;
  }
  ++cable.moved;
  return true;
}

// The cable takes what the calculator offers, at the calculator's pace,
// whether or not the PC reads: it holds up to kCableBuffer bytes, and a
// calculator with more waits for room.
void Pump() {
  Cable& cable = TheCable();
  vcalc::LinkEngine& engine = Calculator().engine();
  const std::int64_t now = Calculator().NowNs();
  auto poll = [&](std::int64_t at) {
    cable.engine_ns = std::max(cable.engine_ns, at);
    engine.Poll(cable.engine_ns);
    if (engine.BitsBeforeStop() >= 0) engine.StopNow();
  };
  auto offering = [&] {
    return !cable.unplugged && !engine.Silent() && engine.HasOutput() &&
           cable.to_pc.size() < kCableBuffer;
  };
  auto take = [&](std::int64_t at) {
    cable.to_pc.push_back(engine.PeekOutput());
    engine.OutputTaken(at);
    if (cable.byte_ns > 0) cable.next_out_ns = at + cable.byte_ns;
  };
  // The bytes the calculator gave while nobody looked, each at its time.
  for (std::int64_t at = std::max(cable.next_out_ns, cable.engine_ns);
       cable.byte_ns > 0 && at <= now; at = cable.next_out_ns) {
    poll(at);
    if (!offering()) break;
    take(at);
  }
  poll(now);
  while (offering() && cable.next_out_ns <= now) take(now);
}

bool Present(libusb_device* device) {
  return device != nullptr && !(device == &TheCable().silverlink && TheCable().unplugged);
}

void Complete(libusb_transfer* transfer, libusb_transfer_status status, int length) {
  TheCable().pending = nullptr;
  transfer->status = status;
  transfer->actual_length = length;
  if (transfer->callback != nullptr) transfer->callback(transfer);
}

// Finishes the read under way when it can; true when it did.
bool TryComplete() {
  Cable& cable = TheCable();
  libusb_transfer* transfer = cable.pending;
  if (transfer == nullptr) return false;
  if (cable.cancelled) {
    cable.cancelled = false;
    standin::Log("cancelled");
    Complete(transfer, LIBUSB_TRANSFER_CANCELLED, 0);
    return true;
  }
  Pump();
  if (cable.unplugged) {
    Complete(transfer, LIBUSB_TRANSFER_NO_DEVICE, 0);
    return true;
  }
  if (cable.to_pc.empty()) return false;
  if (cable.empty_every > 0 && ++cable.reads_with_data % cable.empty_every == 0) {
    standin::Log("in " + std::to_string(transfer->length) + " -> 0");
    Complete(transfer, LIBUSB_TRANSFER_COMPLETED, 0);
    return true;
  }
  // A request for less than a packet loses the rest of the packet, as the
  // real cable does.
  const int packet = static_cast<int>(std::min<std::size_t>(cable.to_pc.size(), kPacketSize));
  int length = 0;
  while (length < packet && length < transfer->length && Move()) {
    transfer->buffer[length++] = cable.to_pc.front();
    cable.to_pc.pop_front();
  }
  for (int lost = length; lost < packet && !cable.to_pc.empty(); ++lost) cable.to_pc.pop_front();
  standin::Log("in " + std::to_string(transfer->length) + " -> " + std::to_string(length));
  if (length == 0 && cable.unplugged) {
    Complete(transfer, LIBUSB_TRANSFER_NO_DEVICE, 0);
  } else {
    Complete(transfer, LIBUSB_TRANSFER_COMPLETED, length);
  }
  return true;
}

}  // namespace

STANDIN_EXPORT int libusb_init(libusb_context** context) {
  if (TheCable().mode == "nousb") return LIBUSB_ERROR_OTHER;
  *context = new libusb_context;
  return 0;
}

STANDIN_EXPORT void libusb_exit(libusb_context* context) { delete context; }

STANDIN_EXPORT const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_ERROR_IO:
      return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_TIMEOUT:
      return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_PIPE:
      return "LIBUSB_ERROR_PIPE";
    default:
      return "LIBUSB_ERROR_OTHER";
  }
}

STANDIN_EXPORT ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  Cable& cable = TheCable();
  auto** devices = new libusb_device*[3]();
  std::size_t count = 0;
  devices[count++] = &cable.hub;
  if (cable.mode != "absent" && !cable.unplugged) devices[count++] = &cable.silverlink;
  *list = devices;
  return static_cast<ssize_t>(count);
}

STANDIN_EXPORT void libusb_free_device_list(libusb_device** list, int) { delete[] list; }

STANDIN_EXPORT int libusb_get_device_descriptor(libusb_device* device,
                                                libusb_device_descriptor* descriptor) {
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->bLength = sizeof *descriptor;
  descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
  descriptor->idVendor = device->vendor;
  descriptor->idProduct = device->product;
  descriptor->bNumConfigurations = 1;
  return 0;
}

STANDIN_EXPORT uint8_t libusb_get_bus_number(libusb_device* device) { return device->bus; }
STANDIN_EXPORT uint8_t libusb_get_device_address(libusb_device* device) { return device->address; }

STANDIN_EXPORT int libusb_open(libusb_device* device, libusb_device_handle** handle) {
  Cable& cable = TheCable();
  standin::Log("open " + std::to_string(device->bus) + ":" + std::to_string(device->address));
  if (!Present(device)) return LIBUSB_ERROR_NO_DEVICE;
  if (device != &cable.silverlink || cable.mode == "refused") return LIBUSB_ERROR_ACCESS;
  *handle = new libusb_device_handle{device};
  return 0;
}

STANDIN_EXPORT void libusb_close(libusb_device_handle* handle) {
  standin::Log("close");
  if (TheCable().calculator) TheCable().calculator->Keep();
  delete handle;
}

STANDIN_EXPORT int libusb_get_configuration(libusb_device_handle* handle, int* configuration) {
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  *configuration = TheCable().configuration;
  return 0;
}

STANDIN_EXPORT int libusb_set_configuration(libusb_device_handle* handle, int configuration) {
  standin::Log("configuration " + std::to_string(configuration));
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  TheCable().configuration = configuration;
  return 0;
}

STANDIN_EXPORT int libusb_claim_interface(libusb_device_handle* handle, int number) {
  Cable& cable = TheCable();
  standin::Log("claim " + std::to_string(number));
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  if (cable.configuration != 1 || number != 0) return LIBUSB_ERROR_NOT_FOUND;
  if (cable.mode == "busy") return LIBUSB_ERROR_BUSY;
  cable.claimed = true;
  return 0;
}

STANDIN_EXPORT int libusb_release_interface(libusb_device_handle* handle, int number) {
  standin::Log("release " + std::to_string(number));
  TheCable().claimed = false;
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  return 0;
}

STANDIN_EXPORT int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
  char text[32];
  std::snprintf(text, sizeof text, "clear halt %02x", endpoint);
  standin::Log(text);
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  if (endpoint == 0x81) TheCable().to_pc.clear();
  return 0;
}

STANDIN_EXPORT int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                        unsigned char* data, int length, int* moved, unsigned int) {
  Cable& cable = TheCable();
  *moved = 0;
  if (!Present(handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  // The bridge reads through transfers of its own; this is the write side.
  if (endpoint != 0x02 || !cable.claimed) return LIBUSB_ERROR_NOT_SUPPORTED;
  standin::Log("out " + std::to_string(length));
  standin::StandInCalculator& calculator = Calculator();
  vcalc::LinkEngine& engine = calculator.engine();
  // The calculator takes the packet's bytes on a schedule of its own, so a
  // late wake-up does not slow the bytes after it; each byte counts at its
  // time on that schedule, and the transfer ends when the last is taken.
  std::int64_t taken_ns = std::max(cable.next_in_ns, calculator.NowNs());
  for (int i = 0; i < length; ++i) {
    if (!Move()) return LIBUSB_ERROR_NO_DEVICE;
    taken_ns += cable.byte_ns;
    cable.engine_ns = std::max(cable.engine_ns, taken_ns);
    engine.Poll(cable.engine_ns);
    if (engine.BitsBeforeStop() >= 0) engine.StopNow();
    if (!engine.Silent()) engine.ByteArrived(data[i], taken_ns);
    ++*moved;
  }
  if (cable.byte_ns > 0) calculator.clock().WaitUntilNs(taken_ns);
  cable.next_in_ns = taken_ns;
  Pump();
  calculator.Keep();
  return 0;
}

STANDIN_EXPORT libusb_transfer* libusb_alloc_transfer(int iso_packets) {
  const std::size_t size = sizeof(libusb_transfer) + static_cast<std::size_t>(iso_packets) *
                                                         sizeof(libusb_iso_packet_descriptor);
  return static_cast<libusb_transfer*>(std::calloc(1, size));
}

STANDIN_EXPORT void libusb_free_transfer(libusb_transfer* transfer) { std::free(transfer); }

STANDIN_EXPORT int libusb_submit_transfer(libusb_transfer* transfer) {
  Cable& cable = TheCable();
  if (!Present(transfer->dev_handle->device)) return LIBUSB_ERROR_NO_DEVICE;
  if (transfer->endpoint != 0x81 || cable.pending != nullptr) return LIBUSB_ERROR_BUSY;
  cable.pending = transfer;
  cable.cancelled = false;
  return 0;
}

STANDIN_EXPORT int libusb_cancel_transfer(libusb_transfer* transfer) {
  Cable& cable = TheCable();
  if (cable.pending != transfer) return LIBUSB_ERROR_NOT_FOUND;
  cable.cancelled = true;
  return 0;
}

STANDIN_EXPORT int libusb_handle_events_timeout_completed(libusb_context*, timeval* wait,
                                                          int* completed) {
  const std::int64_t wait_ns = wait == nullptr
                                   ? 60'000'000'000
                                   : static_cast<std::int64_t>(wait->tv_sec) * 1'000'000'000 +
                                         static_cast<std::int64_t>(wait->tv_usec) * 1000;
  const std::int64_t until = Calculator().NowNs() + wait_ns;
  for (;;) {
    if (TryComplete()) break;
    if (completed != nullptr && *completed != 0) break;
    const std::int64_t now = Calculator().NowNs();
    if (now >= until) break;
    // As a real cable, the read comes back when the calculator's next byte
    // does; a calculator with nothing to say is looked at every millisecond.
    std::int64_t next = std::min<std::int64_t>(until, now + 1'000'000);
    if (TheCable().next_out_ns > now) next = std::min(next, TheCable().next_out_ns);
    SleepNs(next - now);
  }
  return 0;
}
