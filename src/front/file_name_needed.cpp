#include "front/file_name_needed.h"

#include <string>

#include "front/exit_program.h"
#include "platform/console.h"

void ReportFileNameNeeded(std::string_view example) {
  WriteLine("Error : a file name is needed, for example: kavik-ti " + std::string(example));
  ExitProgram(ExitCode::kNotDone);
}
