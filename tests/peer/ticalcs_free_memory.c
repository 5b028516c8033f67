/* A peer check: the distribution's link libraries ask a TI-86 behind a grey
 * serial cable on the tty named by the first argument for its free memory, as
 * other link software does. Prints "free memory: N" and ends with 0, or the
 * library's message and 1. */
#include <stdint.h>
#include <stdio.h>
#include <ticables.h>
#include <ticalcs.h>
#include <tifiles.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s TTY\n", argv[0]);
    return 2;
  }
  ticables_library_init();
  tifiles_library_init();
  ticalcs_library_init();
  CableHandle* cable = ticables_handle_new(CABLE_GRY, PORT_1);
  CalcHandle* calc = ticalcs_handle_new(CALC_TI86);
  if (cable == NULL || calc == NULL) {
    fprintf(stderr, "no handles\n");
    return 1;
  }
  ticables_options_set_timeout(cable, 50); /* tenths of a second */
  int error = ticables_cable_set_device(cable, argv[1]);
  if (error == 0) error = ticalcs_cable_attach(calc, cable);
  uint32_t ram = 0;
  uint32_t flash = 0;
  if (error == 0) error = ticalcs_calc_get_memfree(calc, &ram, &flash);
  if (error != 0) {
    char* message = NULL;
    ticalcs_error_get(error, &message);
    fprintf(stderr, "error %d: %s\n", error, message != NULL ? message : "");
    return 1;
  }
  printf("free memory: %u\n", (unsigned)ram);
  ticalcs_cable_detach(calc);
  ticalcs_handle_del(calc);
  ticables_handle_del(cable);
  return 0;
}
