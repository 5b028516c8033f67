#include "port/exit_cleanup.h"

#include "port/break_key.h"
#include "port/link_port.h"
#include "port/serial_link.h"

void ExitCleanup() {
  CloseSerialPorts();
  FreeTransferBuffer();
  RestoreBreakVector();
}
