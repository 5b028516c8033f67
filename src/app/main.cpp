// kavik-ti on Linux.
#include "app/host_program.h"

int main(int argc, char** argv) { app::RunHostProgram(argc, argv, "kavik-ti", false); }
