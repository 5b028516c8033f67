#include "front/configuration.h"

#include <initializer_list>
#include <string_view>

#include "calc/send_list.h"
#include "calc/ti86_link.h"
#include "display/wait_for_key.h"
#include "front/command_line.h"
#include "front/file_checks.h"
#include "front/run_options.h"
#include "platform/bios.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "port/link_port.h"
#include "support/string_helpers.h"

std::unique_ptr<IniFile> ConfigFile;
String255 PortSetting;
char CalcKind = 0;
bool ParseOk = false;

namespace {

constexpr const char* kConfigFileName = "kavik-ti.ini";
constexpr const char* kSection = "Kavik-TI";

// Drops the reader of an earlier run without its destructor's save: the
// program never destroys ConfigFile, so that save never belongs to a run.
void DiscardConfigFile() {
  if (ConfigFile) ConfigFile->Dirty = false;
  ConfigFile.reset();
}

// Runs before ConfigFile is destroyed when the process ends.
struct ConfigFileExitGuard {
  ~ConfigFileExitGuard() {
    if (ConfigFile) ConfigFile->Dirty = false;
  }
} config_file_exit_guard;

bool IsOneOf(const String255& value, std::initializer_list<std::string_view> choices) {
  for (std::string_view choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

}  // namespace

void FactoryStart() {
  DiscardCalculator();
  ComUseCount.fill(0);
  DiscardConfigFile();
  PortSetting.Clear();
  CalcKind = 0;
  ParseOk = false;
  SendList.reset();
}

void FiveSecondWait() {
  for (int i = 0; i < 50; ++i) {
    PauseMs(100);
    if (KeyPressed()) break;
  }
  if (KeyPressed()) WaitForKey();
}

void ReadConfiguration() {
  for (int n = 1; n <= 3; ++n) LptBase[static_cast<std::size_t>(n)] = BiosLptBase(n);
  RunOptions = std::make_unique<RunOptionsBlock>();

  DiscardConfigFile();
  ConfigFile = IniFile::Load(100, 10, kConfigFileName, false, true);
  if (!ConfigFile) {
    // Saving over a file the program could not read would lose its settings.
    WriteLine("Cannot read kavik-ti.ini" + NotAFileNote(kConfigFileName) +
              ": using an empty configuration, file left unchanged");
    ConfigFile = IniFile::Unreadable(100, 10, kConfigFileName);
  }
  PortSetting = UpperCase(ConfigFile->ReadString("Port", kSection, ""));
  const String255 calculator = UpperCase(ConfigFile->ReadString("Calculator", kSection, "Detect"));

  if (IsOneOf(calculator, {"86", "TI86", "TI-86", "TI 86"})) {
    WriteLine("Iniatilizing for TI-86 mode");
    CalcKind = 'V';
  } else if (IsOneOf(calculator, {"83", "TI83", "TI-83", "TI 83"})) {
    WriteLine("Iniatilizing for TI-83 mode");
    CalcKind = 'S';
  } else if (IsOneOf(calculator, {"DETECT", "ALLWAYSDETECT"})) {
    WriteLine("Autodetection code not yet Written, sorry");
    WriteLine("Defaulting to TI-86 mode");
    EndLine();
    WriteLine("Iniatilizing for TI-86 mode");
    CalcKind = 'V';
  } else {
    WriteLine("Please select a valid calculator type in Kavik-TI.ini");
    WriteLine("or enter Detect as the value to enable autodetection");
    WriteLine("Defaulting to TI-86 mode");
    EndLine();
    WriteLine("  Please press a key or wait 5 seconds");
    FiveSecondWait();
    EndLine();
    WriteLine("Iniatilizing for TI-86 mode");
    CalcKind = 'V';
  }

  ParseOk = ParseCommandLine();
  SendList = std::make_unique<SendListBlock>();
}
