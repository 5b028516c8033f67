// kavik-ti on Linux.
#include "app/setup/host_program.h"
#include "front/program_entry.h"
#include "tui/full_screen.h"

int main(int argc, char** argv) {
  // A named object, because a temporary would free the virtual calculator before ProgramEntry
  // runs.
  const app::HostProgram program(argc, argv, {"kavik-ti", /*clamp_cursor=*/false});
  FullScreenMode = RunFullScreen;
  ProgramEntry();
}
