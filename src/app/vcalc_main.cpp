// kavik-vcalc on Linux.
#include "app/setup/vcalc_program.h"

int main(int argc, char** argv) { return app::RunVcalc(argc, argv); }
