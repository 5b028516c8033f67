#include "front/program_entry.h"

#include "platform/console.h"
#include "platform/dos.h"

// Placeholder until the entry lands: shows that the console reaches the host.
void ProgramEntry() {
  EndLine();
  WriteLine("Kavik-TI 0.6.105\xE0");
  Terminate(0);
}
