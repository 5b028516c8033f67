#include "front/exit_program.h"

#include "platform/console.h"
#include "platform/dos.h"

std::uint8_t SavedTextAttr = 0x07;

void ExitProgram(ExitCode code) {
  ExitCleanup();
  SetTextAttr(SavedTextAttr);
  Terminate(code);
}
