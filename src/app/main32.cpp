// kavik-ti32 on Linux: the same host machine with the 32-bit build's console
// rule (cursor moves clamped to the window).
#include "app/setup/host_program.h"
#include "front/program_entry.h"
#include "tui/full_screen.h"

int main(int argc, char** argv) {
  const app::HostProgram program(argc, argv, {"kavik-ti32", /*clamp_cursor=*/true});
  FullScreenMode = RunFullScreen;
  ProgramEntry();
}
