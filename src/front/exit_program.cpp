#include "front/exit_program.h"

#include "platform/console.h"
#include "platform/dos.h"

std::uint8_t SavedTextAttr = 0x07;

void ExitProgram(std::uint8_t code) {
  ExitCleanup();
  SetTextAttr(SavedTextAttr);
  Terminate(code);
}
