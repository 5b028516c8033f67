#include "display/wait_for_key.h"

#include "platform/console.h"

void WaitForKey() {
  if (ReadKey() == 0) ReadKey();
}
