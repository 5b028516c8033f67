// kavik-ti32 on Linux: the same host machine with the 32-bit build's console
// rule (cursor moves clamped to the window).
#include "app/host_program.h"

int main(int argc, char** argv) { app::RunHostProgram(argc, argv, "kavik-ti32", true); }
