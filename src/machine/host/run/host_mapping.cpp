#include "machine/host/run/host_mapping.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "machine/host/lines/silverlink_line.h"
#include "machine/replacement_file.h"

namespace machine {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  return text;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> Lines(std::string_view text) {
  if (const std::size_t end = text.find('\x1A'); end != std::string_view::npos) {
    text = text.substr(0, end);
  }
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The program's value rules: enclosing quotes go first, then the comment from
// the last ";" on.
std::string CleanValue(std::string_view raw) {
  std::string_view value = Trim(raw);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (!value.empty()) {
    if (Trim(value).starts_with(';')) return {};
    value = Trim(value);
    if (const std::size_t semi = value.rfind(';'); semi != std::string_view::npos) {
      value = value.substr(0, semi);
    }
  }
  return std::string(Trim(value));
}

const char* const kLptNames[] = {"LPT1", "LPT2", "LPT3"};
const char* const kComNames[] = {"COM1", "COM2", "COM3", "COM4"};

struct Setting {
  std::string value;
  std::string source;
};

// The environment variable wins over the file; an empty value counts as unset.
std::optional<Setting> Lookup(std::string_view ini_text, const HostEnvironment& env,
                              const std::string& key) {
  const std::string var = "KAVIK_" + Upper(key);
  if (env.get_env) {
    if (std::optional<std::string> value = env.get_env(var)) {
      std::string trimmed(Trim(*value));
      if (!trimmed.empty()) return Setting{trimmed, var};
    }
  }
  if (std::optional<std::string> value = ReadIniValue(ini_text, "Host", key)) {
    if (!value->empty()) return Setting{*value, "[Host] " + key};
  }
  return std::nullopt;
}

std::string Describe(const Setting& setting) { return setting.source + "=" + setting.value; }

bool ReadPort(std::string_view ini_text, const HostEnvironment& env, bool parallel, int number,
              PortMapping* port, std::string* error) {
  const std::string key = parallel ? kLptNames[number - 1] : kComNames[number - 1];
  std::optional<Setting> setting = Lookup(ini_text, env, key);
  if (!setting) {
    const std::string device = DefaultDevice(parallel, number);
    if (env.device_exists && env.device_exists(device)) {
      port->use = PortUse::kDevice;
      port->device = device;
    }
    return true;
  }
  port->source = setting->source;
  const std::string word = Upper(setting->value);
  if (word == "VIRTUAL") {
    port->use = PortUse::kVirtual;
  } else if (word == "NONE") {
    port->use = PortUse::kNone;
  } else if (word == "LOOPBACK") {
    if (!parallel) {
      *error = Describe(*setting) + ": a loop-back plug exists for parallel ports only";
      return false;
    }
    port->use = PortUse::kLoopback;
  } else if (word == "SILVERLINK" || word.starts_with("SILVERLINK:")) {
    if (parallel) {
      *error = Describe(*setting) +
               ": the SilverLink is a USB cable for COM ports (for LPT ports: blacklink:TTY)";
      return false;
    }
    port->use = PortUse::kSilverLink;
    if (word != "SILVERLINK") {
      const std::string address = setting->value.substr(11);
      if (!ParseUsbAddress(address)) {
        *error = Describe(*setting) +
                 ": not a USB address (silverlink:BUS:ADDRESS, as lsusb shows them: "
                 "silverlink:3:7)";
        return false;
      }
      port->device = address;
    }
  } else if (word.starts_with("BLACKLINK:") || word == "BLACKLINK") {
    const std::string tty = word == "BLACKLINK" ? std::string() : setting->value.substr(10);
    if (!parallel) {
      *error = Describe(*setting) +
               ": the black cable is a two-wire cable for LPT ports (for COM ports: a device "
               "path, or silverlink)";
      return false;
    }
    if (tty.empty() || tty.front() != '/') {
      *error = Describe(*setting) + ": name the serial port it is on (blacklink:/dev/ttyS0)";
      return false;
    }
    port->use = PortUse::kBlackLink;
    port->device = tty;
  } else if (setting->value.front() == '/') {
    port->use = PortUse::kDevice;
    port->device = setting->value;
  } else {
    *error = Describe(*setting) + ": not a port mapping (use virtual, " +
             (parallel ? "loopback, blacklink:TTY, " : "silverlink, ") +
             "none or a device path such as " + DefaultDevice(parallel, number) + ")";
    return false;
  }
  return true;
}

bool IsCharDevice(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

std::string HostMapping::VirtualPort() const {
  for (int i = 0; i < 3; ++i) {
    if (lpt[static_cast<std::size_t>(i)].use == PortUse::kVirtual) return kLptNames[i];
  }
  for (int i = 0; i < 4; ++i) {
    if (com[static_cast<std::size_t>(i)].use == PortUse::kVirtual) return kComNames[i];
  }
  return {};
}

bool HostMapping::AnyDevice() const {
  for (const PortMapping& port : lpt) {
    if (port.use == PortUse::kDevice || port.use == PortUse::kBlackLink) return true;
  }
  for (const PortMapping& port : com) {
    if (port.use == PortUse::kDevice || port.use == PortUse::kSilverLink) return true;
  }
  return false;
}

std::string DefaultDevice(bool parallel, int number) {
  return (parallel ? "/dev/parport" : "/dev/ttyS") + std::to_string(number - 1);
}

HostEnvironment RealHostEnvironment() {
  HostEnvironment env;
  env.get_env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.device_exists = [](const std::string& device) {
    if (!IsCharDevice(device)) return false;
    // Linux makes ttyS nodes whether or not a UART is there; the serial core
    // reports type 0 for the empty ones.
    constexpr std::string_view kTtyS = "/dev/ttyS";
    if (device.starts_with(kTtyS)) {
      std::ifstream type("/sys/class/tty/" + device.substr(5) + "/type");
      int code = -1;
      if (type >> code) return code != 0;
    }
    return true;
  };
  env.silverlink_plugged = [] { return !FindSilverLinks().found.empty(); };
  return env;
}

std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  // Appended rather than "[" + ...: g++ 12 at -O2 warns falsely on the latter.
  std::string header = "[";
  header += Upper(section);
  header += ']';
  const std::string wanted = Upper(key);
  bool inside = false;
  for (std::string_view raw : Lines(text)) {
    const std::string_view line = Trim(raw);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // Only the first section of the name counts: the search ends where it does.
      if (Upper(line) == header) {
        inside = true;
      } else if (inside) {
        return std::nullopt;
      }
      continue;
    }
    if (!inside || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (Upper(Trim(line.substr(0, equals))) != wanted) continue;
    return CleanValue(line.substr(equals + 1));
  }
  return std::nullopt;
}

MappingResult ReadHostMapping(std::string_view ini_text, const HostEnvironment& env) {
  MappingResult result;
  HostMapping& mapping = result.mapping;
  for (int n = 1; n <= 3; ++n) {
    if (!ReadPort(ini_text, env, true, n, &mapping.lpt[static_cast<std::size_t>(n - 1)],
                  &result.error)) {
      return result;
    }
  }
  for (int n = 1; n <= 4; ++n) {
    if (!ReadPort(ini_text, env, false, n, &mapping.com[static_cast<std::size_t>(n - 1)],
                  &result.error)) {
      return result;
    }
  }

  // A SilverLink plugged in stands behind the first COM port that is left
  // without a setting and has no UART, so that detection finds it unasked.
  bool silverlink_mapped = false;
  for (const PortMapping& port : mapping.com) {
    silverlink_mapped = silverlink_mapped || port.use == PortUse::kSilverLink;
  }
  for (PortMapping& port : mapping.com) {
    if (silverlink_mapped) break;
    if (port.use != PortUse::kAbsent || port.source != "default") continue;
    if (env.silverlink_plugged && env.silverlink_plugged()) port.use = PortUse::kSilverLink;
    break;
  }

  // One calculator has one link port.
  std::string first_virtual;
  for (int i = 0; i < 7; ++i) {
    const PortMapping& port = i < 3 ? mapping.lpt[static_cast<std::size_t>(i)]
                                    : mapping.com[static_cast<std::size_t>(i - 3)];
    if (port.use != PortUse::kVirtual) continue;
    const std::string name = i < 3 ? kLptNames[i] : kComNames[i - 3];
    if (first_virtual.empty()) {
      first_virtual = name;
      continue;
    }
    result.error = "both " + first_virtual + " and " + name +
                   " are mapped to the virtual TI-86, which has one link port; map only one";
    return result;
  }

  if (std::optional<Setting> memory = Lookup(ini_text, env, "VirtualMemory")) {
    mapping.virtual_memory = memory->value;
  }
  if (std::optional<Setting> pace = Lookup(ini_text, env, "VirtualPace")) {
    const std::string word = Upper(pace->value);
    if (word == "REAL") {
      mapping.virtual_pace = VirtualPace::kReal;
    } else if (word == "INSTANT") {
      mapping.virtual_pace = VirtualPace::kInstant;
    } else {
      result.error = Describe(*pace) + ": the pace is real or instant";
      return result;
    }
  }
  if (std::optional<Setting> fault = Lookup(ini_text, env, "VirtualFault")) {
    mapping.virtual_fault = fault->value;
  }
  if (std::optional<Setting> action = Lookup(ini_text, env, "VirtualAction")) {
    mapping.virtual_action = action->value;
  }
  return result;
}

MappingResult ReadHostMappingHere() {
  std::string text;
  // Read only as a file: a FIFO there would hold the run before it starts.
  if (const int fd = OpenFileToRead("kavik-ti.ini"); fd >= 0) {
    char block[4096];
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
  }
  return ReadHostMapping(text, RealHostEnvironment());
}

}  // namespace machine
