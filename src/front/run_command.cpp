#include "front/run_command.h"

// The dispatcher's commands arrive with the link and transfer work.
void RunCommand() {}
